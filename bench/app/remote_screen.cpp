// The remote screen of the remote-session benchmark, and its window closer.
//
//   remote_screen animate [--fps N] [--box PX]   on $DISPLAY (the VNC server's display)
//   remote_screen close WINDOW-ID     on $DISPLAY (the benchmark's desktop)
//
// animate covers the screen with one window and draws frames into it: a
// moving box (a remote change of a realistic size) and, in the top left
// corner, the frame's number as a row of 8x8 black or white blocks (two
// guard blocks, white then black, then FRAME_BITS bits, most significant
// first), which survive any VNC encoding and are read back by the page. Each
// frame is drawn, synced with the X server, and then written to stdout as
// "frame <n> <wall clock in ms>". It starts paused (the screen stays as it
// is, so VNC sends nothing); a line "run" on stdin starts the animation,
// "pause" stops it again, end of input ends the program. While paused one
// frame is still drawn each time it is asked for with "step".
//
// close sends the window WM_DELETE_WINDOW, as a window manager's close
// button does.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int BLOCK = 8;
constexpr int FRAME_BITS = 22;

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

double wall_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int usage() {
  std::fputs("usage: remote_screen animate [--fps N] [--box PX] | close WINDOW-ID\n", stderr);
  return 2;
}

int close_window(const char* id_text) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("remote_screen: cannot open the display\n", stderr);
    return 1;
  }
  const Window window = static_cast<Window>(std::strtoul(id_text, nullptr, 0));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &event);
  XSync(display.get(), False);
  return 0;
}

class Screen {
 public:
  Screen(Display* display, int box)
      : display_(display),
        box_(box),
        screen_(DefaultScreen(display)),
        width_(DisplayWidth(display, screen_)),
        height_(DisplayHeight(display, screen_)) {
    box_ = std::min({box_, width_ - 1, height_ - BLOCK * 2 - 1});
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen_);
    window_ = XCreateWindow(display, RootWindow(display, screen_), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window_);
    gc_ = XCreateGC(display, window_, 0, nullptr);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen() {
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
  }

  void draw(unsigned long frame) {
    // Background, then the box where the frame puts it: it moves 6 px a
    // frame across the screen and back.
    const int span = width_ - box_;
    const int step = static_cast<int>((frame * 6) % static_cast<unsigned long>(2 * span));
    const int x = step < span ? step : 2 * span - step;
    const int y = (height_ - box_) / 2;
    fill(0x203040, 0, BLOCK * 2, width_, height_ - BLOCK * 2);
    fill(0xe08020, x, y, box_, box_);
    // A second colour inside the box: a change that is not one solid block.
    fill(0x2080e0, x + box_ / 4, y + box_ / 4, box_ / 2, box_ / 2);
    fill(0x203040, 0, 0, width_, BLOCK * 2);
    fill(0xffffff, 0, 0, BLOCK, BLOCK);
    fill(0x000000, BLOCK, 0, BLOCK, BLOCK);
    for (int bit = 0; bit < FRAME_BITS; ++bit) {
      const bool on = ((frame >> (FRAME_BITS - 1 - bit)) & 1UL) != 0;
      fill(on ? 0xffffff : 0x000000, BLOCK * (2 + bit), 0, BLOCK, BLOCK);
    }
    XSync(display_, False);
  }

 private:
  void fill(unsigned long rgb, int x, int y, int w, int h) {
    XSetForeground(display_, gc_, rgb);
    XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }

  Display* display_;
  int box_;
  int screen_;
  int width_;
  int height_;
  Window window_{};
  GC gc_{};
};

int animate(double fps, int box) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("remote_screen: cannot open the display\n", stderr);
    return 1;
  }
  Screen screen(display.get(), box);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  unsigned long frame = 1;
  auto show = [&] {
    screen.draw(frame);
    std::printf("frame %lu %.3f\n", frame, wall_ms());
    ++frame;
  };
  show();
  bool running = false;
  const double period = 1000.0 / fps;
  double next = mono_ms();
  std::string pending;
  for (;;) {
    const double now = mono_ms();
    int wait = -1;
    if (running) wait = next > now ? static_cast<int>(next - now) : 0;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, wait);
    if (ready > 0) {
      char buffer[256];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) return 0;
      pending.append(buffer, static_cast<size_t>(got));
      for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "run") {
          running = true;
          next = mono_ms();
        } else if (line == "pause") {
          running = false;
        } else if (line == "step") {
          show();
        }
      }
      continue;
    }
    if (running && mono_ms() >= next) {
      show();
      next += period;
      // Behind by more than a frame (the machine was busy): no catching up.
      if (mono_ms() > next + period) next = mono_ms() + period;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "close" && argc == 3) return close_window(argv[2]);
  if (command == "animate") {
    double fps = 60.0;
    long box = 160;
    for (int i = 2; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--fps" && i + 1 < argc) {
        fps = std::strtod(argv[++i], nullptr);
      } else if (std::string_view(argv[i]) == "--box" && i + 1 < argc) {
        box = std::strtol(argv[++i], nullptr, 10);
      } else {
        return usage();
      }
    }
    if (!(fps > 0.0) || box < 8 || box > 4096) return usage();
    return animate(fps, static_cast<int>(box));
  }
  return usage();
}
