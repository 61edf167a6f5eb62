// The basic URL parser. It follows the standard's state machine state by
// state, but writes the serialisation (href) directly instead of building a
// URL record first: components come out in href order, so each state appends
// to the output and records offsets. Path segments are appended as they are
// read; "." and ".." segments are removed again from the end of the output.
// The authority is scanned ahead to its end so that credentials (which the
// standard only recognises on seeing '@') can be written in one pass.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host.hpp"
#include "text.hpp"
#include "url/url.hpp"

namespace url {

using detail::is_ascii_alnum;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

namespace {

// Marks an offset that has not been set yet. It is a size_t value, so finish() has to map it to
// Url::NPOS when it narrows the offsets to 32 bits.
constexpr std::size_t NONE = static_cast<std::size_t>(-1);
constexpr int END = -1;  // the standard's EOF code point

struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: none (file)
};
constexpr SpecialScheme SPECIAL_SCHEMES[] = {
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1},
};

// Compares exact bytes, so the scheme must already be in lower case; run() lowers it before the
// lookup. A null result is what makes a URL non-special.
[[nodiscard]] const SpecialScheme* find_special(std::string_view scheme) noexcept {
  for (const auto& s : SPECIAL_SCHEMES) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// Accepts the '|' spelling that file URLs may use in input. close_segment() rewrites it to ':', so
// tests on text already written to the output use the normalized variant below.
[[nodiscard]] bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
[[nodiscard]] bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

[[nodiscard]] bool is_percent_2e(std::string_view s) noexcept {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}
[[nodiscard]] bool is_single_dot(std::string_view s) noexcept { return s == "." || is_percent_2e(s); }
// The length picks the possible spellings: 2 for "..", 4 for ".%2e" or "%2e.", and 6 for "%2e%2e",
// with either case of the hex letter. Other lengths cannot be a double dot.
[[nodiscard]] bool is_double_dot(std::string_view s) noexcept {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return (s[0] == '.' && is_percent_2e(s.substr(1))) || (s[3] == '.' && is_percent_2e(s.substr(0, 3)));
    case 6: return is_percent_2e(s.substr(0, 3)) && is_percent_2e(s.substr(3));
    default: return false;
  }
}

[[nodiscard]] constexpr bool is_c0_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
[[nodiscard]] constexpr bool is_tab_or_newline(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }

// Where an authority ends, and where a host in it ends or has brackets.
constexpr detail::ByteSet AUTHORITY_END = detail::ByteSet::just("/?#");
constexpr detail::ByteSet AUTHORITY_END_SPECIAL = detail::ByteSet::just("/?#\\");
// The brackets are in the set although they do not end a host: the scan has to stop at them to
// track whether a ':' belongs to an IPv6 literal or starts the port.
constexpr detail::ByteSet HOST_STOP = detail::ByteSet::just(":[]/?#");
constexpr detail::ByteSet HOST_STOP_SPECIAL = detail::ByteSet::just(":[]/?#\\");

// Where a run of path bytes that can be copied as they are ends.
constexpr detail::ByteSet PATH_STOP = detail::PATH_SET.with("/?#");
// Holds the bytes to encode as well as the delimiters, so the path state must look at the byte it
// stopped on to tell one from the other.
constexpr detail::ByteSet PATH_STOP_SPECIAL = PATH_STOP.with("\\");

enum class State : std::uint8_t {
  SchemeStart,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
  Done,
};

}  // namespace

// Runs one parse and is then spent, because finish() moves the result out. It keeps views and
// pointers to the input and the base, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : base_(base) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    // memchr scans fast; most inputs have none of the three.
    const auto contains = [&](char c) { return !input.empty() && std::memchr(input.data(), c, input.size()) != nullptr; };
    // The filtered copy has to live in scratch_, since in_ is only a view and would dangle if it
    // pointed at a local string. Without such characters in_ views the caller's text directly and
    // nothing is copied.
    if (contains('\t') || contains('\n') || contains('\r')) {
      scratch_.reserve(input.size());
      for (char c : input) {
        if (!is_tab_or_newline(c)) scratch_.push_back(c);
      }
      input = scratch_;
    }
    in_ = input;
    out_.reserve(in_.size() + (base_ != nullptr ? base_->href_.size() : 0) + 1);
  }
  // A copied parser would have out_ bound to the source's href_, and in_ might still view the
  // source's scratch_.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  [[nodiscard]] std::expected<Url, ParseError> run();

  // The host state of the basic URL parser with a state override (host or
  // hostname), applied to an existing URL.
  [[nodiscard]] static std::expected<void, ParseError> set_host(Url& url, std::string_view value, bool hostname_only);

 private:
  // The cast to unsigned char keeps input bytes apart from END: a 0xFF byte in a signed char would
  // be -1 and look like the end of the input. Reading past the end is allowed, so states can peek
  // at p + 1.
  [[nodiscard]] int at(std::size_t i) const noexcept {
    return i < in_.size() ? static_cast<unsigned char>(in_[i]) : END;
  }
  [[nodiscard]] bool is_slash(int c) const noexcept { return c == '/' || (special_ && c == '\\'); }
  // EOF, '/', '?', '#', or '\' for special URLs: the end of an authority part.
  [[nodiscard]] bool ends_authority(int c) const noexcept { return c == END || c == '?' || c == '#' || is_slash(c); }

  // Must run before a state calls is_slash() or ends_authority() or picks a stop set, since they
  // depend on special_.
  void set_scheme_kind(std::string_view scheme) noexcept {
    const SpecialScheme* s = find_special(scheme);
    special_ = s != nullptr;
    default_port_ = s != nullptr ? s->default_port : -1;
    file_ = scheme == "file";
  }
  [[nodiscard]] std::string_view base_scheme() const noexcept { return base_->scheme(); }
  [[nodiscard]] bool base_is_file() const noexcept { return base_ != nullptr && base_scheme() == "file"; }

  // Whether in_[p..] starts with a Windows drive letter ("C:" or "C|" followed
  // by the end or one of / \ ? #).
  [[nodiscard]] bool starts_with_windows_drive_letter(std::size_t p) const noexcept {
    // p may equal in_.size() but not exceed it, or the unsigned subtraction would wrap. "C|/x" and
    // "C:" match, while "C:x" does not, because its third character is no delimiter.
    if (in_.size() - p < 2 || !is_windows_drive_letter(in_.substr(p, 2))) return false;
    if (in_.size() - p == 2) return true;
    const char c = in_[p + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
  }

  // Only the first call has an effect. States can therefore call it whenever a path might start
  // here, and a query or fragment that follows the authority directly still leaves a valid, empty
  // path range in front of it.
  void begin_path() noexcept {
    if (path_begin_ == NONE) path_begin_ = out_.size();
  }
  void start_query() {
    begin_path();
    query_start_ = out_.size();
    out_.push_back('?');
  }
  void start_fragment() {
    begin_path();
    fragment_start_ = out_.size();
    out_.push_back('#');
  }
  // Four equal offsets mean no username and no password. The authority state starts from this and
  // widens the ranges only when it writes credentials.
  void set_credentials_here() noexcept {
    username_begin_ = username_end_ = password_begin_ = password_end_ = out_.size();
  }
  // A host that is the empty string: "//" and nothing.
  void write_empty_host() {
    out_.append("//");
    set_credentials_here();
    host_begin_ = host_end_ = port_begin_ = port_end_ = out_.size();
    host_type_ = HostType::Empty;
  }
  // The "//" and the credentials must already be in the output. The port range starts out empty at
  // the end of the host, and the port state moves it only if it writes a port.
  [[nodiscard]] std::expected<void, ParseError> write_host(std::string_view buffer) {
    host_begin_ = out_.size();
    auto type = detail::append_host(out_, buffer, special_);
    if (!type) return std::unexpected(type.error());
    host_type_ = *type;
    host_end_ = port_begin_ = port_end_ = out_.size();
    return {};
  }

  void copy_base_authority();
  void copy_base_path();
  void copy_base_query();
  void shorten_path();
  void close_segment(int c);
  [[nodiscard]] std::expected<Url, ParseError> finish();

  std::string_view in_;
  std::string scratch_;  // the input without tabs and newlines, when it had any
  const Url* base_;
  Url url_;
  // Bound to a member of url_, so url_ has to be declared first. Appending here can move the
  // buffer, so a string_view into out_ is valid only until the next append.
  std::string& out_ = url_.href_;

  bool special_ = false;
  bool file_ = false;
  bool opaque_path_ = false;
  // Stays -1 for schemes without a default. A parsed port is never negative, so for them the
  // comparison in the port state never drops a port.
  int default_port_ = -1;
  // Remains -1 both when no port was given and when the given one was the scheme's default.
  std::int32_t port_ = -1;
  HostType host_type_ = HostType::None;
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = 0, username_end_ = 0, password_begin_ = 0, password_end_ = 0;
  std::size_t host_begin_ = 0, host_end_ = 0, port_begin_ = 0, port_end_ = 0;
  std::size_t path_begin_ = NONE;
  std::size_t query_start_ = NONE;
  std::size_t fragment_start_ = NONE;
  // While a segment is open, its leading '/' is at segment_start_ - 1. close_segment() relies on
  // this to remove the segment together with its slash.
  std::size_t segment_start_ = 0;  // where the path segment being read begins
  // True when the '/' of the current segment has been written. The file host state sets it after
  // writing a drive letter, so that the path state continues that segment instead of starting
  // another.
  bool segment_open_ = false;
};

// The base's scheme has already been written; copy its credentials, host and
// port (everything up to the path).
void Parser::copy_base_authority() {
  const Url& b = *base_;
  const std::size_t from = b.scheme_end_ + 1;
  // A base without a host contributes nothing here. A "/." that finish() put in front of its path
  // is not carried over either, and finish() decides again for the new URL.
  const std::size_t to = b.host_type_ == HostType::None ? from : b.port_end_;
  const std::size_t shift = out_.size() - from;  // zero: the schemes are the same
  out_.append(b.href_, from, to - from);
  username_begin_ = b.username_begin_ + shift;
  username_end_ = b.username_end_ + shift;
  password_begin_ = b.password_begin_ + shift;
  password_end_ = b.password_end_ + shift;
  host_begin_ = b.host_begin_ + shift;
  host_end_ = b.host_end_ + shift;
  port_begin_ = b.port_begin_ + shift;
  port_end_ = b.port_end_ + shift;
  port_ = b.port_;
  host_type_ = b.host_type_;
}

void Parser::copy_base_path() {
  begin_path();
  out_.append(base_->href_, base_->path_begin_, base_->path_end_ - base_->path_begin_);
}

// Called when the input is empty or only a fragment, the two cases in which the base's query
// survives. The copied text includes the '?' but stops before the base's fragment, which is never
// inherited.
void Parser::copy_base_query() {
  const Url& b = *base_;
  if (b.query_start_ == Url::NPOS) return;
  const std::size_t end = b.fragment_start_ != Url::NPOS ? b.fragment_start_ : b.href_.size();
  begin_path();
  query_start_ = out_.size();
  out_.append(b.href_, b.query_start_, end - b.query_start_);
}

// Removes the last path segment, except a lone drive letter of a file URL.
void Parser::shorten_path() {
  // With an empty path, the search for '/' below would find one of the slashes of "//" and cut off
  // the host. This is also why ".." at the root does nothing.
  if (out_.size() == path_begin_) return;
  const std::size_t last = out_.rfind('/');
  if (file_ && last == path_begin_ && is_normalized_windows_drive_letter(std::string_view(out_).substr(last + 1))) {
    return;
  }
  out_.resize(last);
}

// The path state's handling of a finished buffer (the segment just written).
void Parser::close_segment(int c) {
  const std::string_view segment = std::string_view(out_).substr(segment_start_);
  const bool slash = is_slash(c);
  if (is_double_dot(segment)) {
    // Drops the ".." and its slash, and shorten_path() then takes the segment before it. "/a/b/.."
    // becomes "/a/b", then "/a", and the '/' pushed at the end gives "/a/". If a slash follows,
    // nothing is pushed, because the path state writes that '/' when it opens the next segment.
    out_.resize(segment_start_ - 1);
    shorten_path();
    if (!slash) out_.push_back('/');
  } else if (is_single_dot(segment)) {
    out_.resize(segment_start_ - 1);
    if (!slash) out_.push_back('/');
  } else if (file_ && segment_start_ - 1 == path_begin_ && is_windows_drive_letter(segment)) {
    // Only the first segment of a file URL gets here, so "/C|/x" turns into "/C:/x" while "/a/C|"
    // keeps its '|'.
    out_[segment_start_ + 1] = ':';
  }
  segment_open_ = false;
}

std::expected<Url, ParseError> Parser::run() {
  State state = State::SchemeStart;
  std::size_t p = 0;
  const std::size_t n = in_.size();

  // Each pass handles a whole component or a delimiter, not a single character. A state that
  // leaves p where it is hands the same character to the next state.
  while (state != State::Done) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart: {
        // Chosen in advance for both early exits below. They leave p at 0 and the output empty, so
        // the next state reads the input from its start.
        state = State::NoScheme;
        if (c == END || !is_ascii_alpha(static_cast<char>(c))) break;
        std::size_t q = 1;
        while (q < n && (is_ascii_alnum(in_[q]) || in_[q] == '+' || in_[q] == '-' || in_[q] == '.')) ++q;
        if (at(q) != ':') break;  // not a scheme after all: start over without one
        out_.append(in_.substr(0, q));
        // Lowers the whole output, which at this point holds nothing but the scheme.
        for (char& ch : out_) ch = detail::ascii_lower(ch);
        scheme_end_ = out_.size();
        out_.push_back(':');
        // Taken after the ':' was pushed, since that push could have moved the buffer under the
        // view.
        const std::string_view scheme = std::string_view(out_).substr(0, scheme_end_);
        set_scheme_kind(scheme);
        p = q + 1;
        if (file_) {
          state = State::File;
        } else if (special_ && base_ != nullptr && base_scheme() == scheme) {
          state = State::SpecialRelativeOrAuthority;
        } else if (special_) {
          state = State::SpecialAuthoritySlashes;
        } else if (at(p) == '/') {
          state = State::PathOrAuthority;
          // The slash is skipped without being written, because the path state writes one for each
          // segment it opens and the authority state writes its own "//".
          ++p;
        } else {
          opaque_path_ = true;
          begin_path();
          state = State::OpaquePath;
        }
        break;
      }

      case State::NoScheme: {
        if (base_ == nullptr) return std::unexpected(ParseError::RelativeWithoutBase);
        if (base_->opaque_path_ && c != '#') return std::unexpected(ParseError::RelativeWithCannotBeABase);
        if (base_->opaque_path_) {
          // Only a fragment can be replaced in a URL with an opaque path.
          const Url& b = *base_;
          out_.assign(b.href_, 0, b.fragment_start_ != Url::NPOS ? b.fragment_start_ : b.href_.size());
          scheme_end_ = b.scheme_end_;
          set_scheme_kind(b.scheme());
          opaque_path_ = true;
          // Has to be set before start_fragment(), whose begin_path() would otherwise place the
          // path at the end of the copied text.
          path_begin_ = b.path_begin_;
          query_start_ = b.query_start_ != Url::NPOS ? b.query_start_ : NONE;
          start_fragment();
          ++p;
          state = State::Fragment;
          break;
        }
        out_.append(base_->protocol());
        scheme_end_ = base_->scheme_end_;
        set_scheme_kind(base_scheme());
        state = file_ ? State::File : State::Relative;
        break;
      }

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          p += 2;
        } else {
          state = State::Relative;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          ++p;
        } else {
          state = State::Path;
        }
        break;

      case State::Relative:
        if (is_slash(c)) {
          state = State::RelativeSlash;
          ++p;
          break;
        }
        // Authority and path are copied before the kind of reference is known, since every branch
        // below needs them. A path in the input then removes the last segment: "/a/b" with "c" is
        // cut to "/a" and grows to "/a/c".
        copy_base_authority();
        copy_base_path();
        if (c == '?') {
          start_query();
          ++p;
          state = State::Query;
        } else if (c == '#') {
          copy_base_query();
          start_fragment();
          ++p;
          state = State::Fragment;
        } else if (c != END) {
          shorten_path();
          state = State::Path;
        } else {
          copy_base_query();
          state = State::Done;
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else if (c == '/') {
          state = State::Authority;
          ++p;
        } else {
          // The input was "/x", so only the authority of the base is kept. The path state starts
          // on an empty path and writes the slash that was consumed.
          copy_base_authority();
          state = State::Path;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') p += 2;
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c == '/' || c == '\\') {
          ++p;
        } else {
          state = State::Authority;
        }
        break;

      case State::Authority: {
        out_.append("//");
        const std::size_t end = detail::find_first_in(in_, p, special_ ? AUTHORITY_END_SPECIAL : AUTHORITY_END);
        // Taking the last '@' means that "a@b:c@h" splits into the credentials "a@b:c" and the
        // host "h". The first ':' then gives the username "a@b" and the password "c", both of
        // which are encoded as they are written.
        const std::size_t at_sign = in_.substr(p, end - p).rfind('@');
        set_credentials_here();
        if (at_sign != std::string_view::npos) {
          const std::size_t at_pos = p + at_sign;
          if (at_pos + 1 == end) return std::unexpected(ParseError::EmptyHost);  // "user@" and no host
          // Every '@' but the last belongs to the credentials; the first ':'
          // splits them into username and password.
          const std::string_view credentials = in_.substr(p, at_pos - p);
          const std::size_t colon = credentials.find(':');
          detail::append_encoded_all(out_, credentials.substr(0, colon), detail::USERINFO_SET);
          username_end_ = password_begin_ = password_end_ = out_.size();
          // An empty password gets no ':', so "u:@h" is written as "u@h". An empty username with a
          // password keeps it, as in ":p@h".
          if (colon != std::string_view::npos && colon + 1 < credentials.size()) {
            out_.push_back(':');
            password_begin_ = out_.size();
            detail::append_encoded_all(out_, credentials.substr(colon + 1), detail::USERINFO_SET);
            password_end_ = out_.size();
          }
          // Tests the written ranges and not the input, so "@h" and ":@h" both come out as plain
          // "h".
          if (username_end_ > username_begin_ || password_end_ > password_begin_) out_.push_back('@');
          p = at_pos + 1;
        }
        state = State::Host;
        break;
      }

      case State::Host: {
        const detail::ByteSet& stop = special_ ? HOST_STOP_SPECIAL : HOST_STOP;
        std::size_t h = p;
        bool inside_brackets = false;
        // For "[::1]:80" the scan enters the brackets at 0, passes the colons at 1 and 2, leaves
        // at 4 and stops at the ':' at 5, which gives the host "[::1]". At the end of the input
        // at() returns END, so the loop breaks before h can pass it.
        for (;; ++h) {
          h = detail::find_first_in(in_, h, stop);
          const int ch = at(h);
          if ((ch == ':' && !inside_brackets) || ends_authority(ch)) break;
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
        }
        const std::string_view buffer = in_.substr(p, h - p);
        if (at(h) == ':') {
          if (buffer.empty()) return std::unexpected(ParseError::EmptyHost);
          if (auto r = write_host(buffer); !r) return std::unexpected(r.error());
          state = State::Port;
          p = h + 1;
        } else {
          if (special_ && buffer.empty()) return std::unexpected(ParseError::EmptyHost);
          if (auto r = write_host(buffer); !r) return std::unexpected(r.error());
          state = State::PathStart;
          p = h;
        }
        break;
      }

      case State::Port: {
        std::size_t q = p;
        std::uint32_t value = 0;
        while (q < n && is_ascii_digit(in_[q])) {
          value = value * 10 + static_cast<std::uint32_t>(in_[q] - '0');
          // Checked after every digit, so value is at most 65535 before the next multiplication
          // and cannot overflow, however many digits follow.
          if (value > 65535) return std::unexpected(ParseError::InvalidPort);
          ++q;
        }
        if (!ends_authority(at(q))) return std::unexpected(ParseError::InvalidPort);
        // An empty port ("h:") and the scheme's default write nothing, and port_ stays -1. Other
        // values are written from the number, so "0081" becomes "81".
        if (q > p && static_cast<int>(value) != default_port_) {
          out_.push_back(':');
          port_begin_ = out_.size();
          out_.append(std::to_string(value));
          port_end_ = out_.size();
          port_ = static_cast<std::int32_t>(value);
        }
        state = State::PathStart;
        p = q;
        break;
      }

      case State::File:
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
          ++p;
        } else if (base_is_file()) {
          copy_base_authority();
          copy_base_path();
          if (c == '?') {
            start_query();
            ++p;
            state = State::Query;
          } else if (c == '#') {
            copy_base_query();
            start_fragment();
            ++p;
            state = State::Fragment;
          } else if (c != END) {
            if (!starts_with_windows_drive_letter(p)) {
              shorten_path();
            } else {
              // The input brings its own drive letter, so the base's whole path goes, its drive
              // included, and only the authority stays.
              out_.resize(path_begin_);
            }
            state = State::Path;
          } else {
            copy_base_query();
            state = State::Done;
          }
        } else {
          write_empty_host();
          state = State::Path;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          ++p;
          break;
        }
        if (base_is_file()) {
          copy_base_authority();
          begin_path();
          const std::string_view base_path =
              std::string_view(base_->href_).substr(base_->path_begin_, base_->path_end_ - base_->path_begin_);
          // base_path is "/seg/...": its first segment.
          const std::string_view first = base_path.empty() ? base_path : base_path.substr(1, base_path.find('/', 1) - 1);
          if (!starts_with_windows_drive_letter(p) && is_normalized_windows_drive_letter(first)) {
            out_.push_back('/');
            out_.append(first);
          }
        } else {
          write_empty_host();
        }
        state = State::Path;
        break;

      case State::FileHost: {
        std::size_t h = p;
        while (h < n && in_[h] != '/' && in_[h] != '\\' && in_[h] != '?' && in_[h] != '#') ++h;
        const std::string_view buffer = in_.substr(p, h - p);
        p = h;
        if (is_windows_drive_letter(buffer)) {
          // "file://C|/x": the drive letter is the first path segment, not a host.
          write_empty_host();
          begin_path();
          out_.push_back('/');
          // The segment is left open with p at the delimiter after it. The path state therefore
          // adds no second slash, and its close_segment() call turns "C|" into "C:".
          segment_start_ = out_.size();
          segment_open_ = true;
          out_.append(buffer);
          state = State::Path;
        } else if (buffer.empty()) {
          write_empty_host();
          state = State::PathStart;
        } else {
          out_.append("//");
          set_credentials_here();
          if (auto r = write_host(buffer); !r) return std::unexpected(r.error());
          // write_host() was the last to append, so the text from host_begin_ to the end is
          // exactly the serialised host. Cutting it off leaves the "//" in place, as for any empty
          // host.
          if (std::string_view(out_).substr(host_begin_) == "localhost") {
            out_.resize(host_begin_);
            host_end_ = port_begin_ = port_end_ = host_begin_;
            host_type_ = HostType::Empty;
          }
          state = State::PathStart;
        }
        break;
      }

      case State::PathStart:
        begin_path();
        if (special_) {
          state = State::Path;
          if (c == '/' || c == '\\') ++p;
        } else if (c == '?') {
          start_query();
          ++p;
          state = State::Query;
        } else if (c == '#') {
          start_fragment();
          ++p;
          state = State::Fragment;
        } else if (c != END) {
          state = State::Path;
          if (c == '/') ++p;
        } else {
          state = State::Done;
        }
        break;

      case State::Path: {
        begin_path();
        if (!segment_open_) {
          out_.push_back('/');
          segment_start_ = out_.size();
          segment_open_ = true;
        }
        const detail::ByteSet& stop = special_ ? PATH_STOP_SPECIAL : PATH_STOP;
        while (true) {
          const std::size_t run = detail::find_first_in(in_, p, stop);
          out_.append(in_.substr(p, run - p));
          p = run;
          if (p == n) break;
          const char ch = in_[p];
          if (ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\')) break;
          // Consumes one ASCII byte or a whole UTF-8 unit and returns how many input bytes that
          // was, so a multi-byte character is not split.
          p += detail::append_encoded(out_, in_, p, detail::PATH_SET);
        }
        const int end = at(p);
        // Must come before start_query() or start_fragment(), because the segment is taken to run
        // to the end of the output.
        close_segment(end);
        if (is_slash(end)) {
          // The state remains Path, so another segment is opened even when the input ends here.
          // That is what keeps the last slash of "/a/".
          ++p;
        } else if (end == '?') {
          start_query();
          ++p;
          state = State::Query;
        } else if (end == '#') {
          start_fragment();
          ++p;
          state = State::Fragment;
        } else {
          state = State::Done;
        }
        break;
      }

      case State::OpaquePath:
        while (p < n && in_[p] != '?' && in_[p] != '#') {
          if (in_[p] == ' ') {
            // A space right before the query or fragment is encoded so that it
            // survives a reparse (trailing spaces would be stripped).
            const int next = at(p + 1);
            out_.append(next == '?' || next == '#' ? "%20" : " ");
            ++p;
          } else {
            p += detail::append_encoded(out_, in_, p, detail::C0_CONTROL_SET);
          }
        }
        if (at(p) == '?') {
          start_query();
          ++p;
          state = State::Query;
        } else if (at(p) == '#') {
          start_fragment();
          ++p;
          state = State::Fragment;
        } else {
          state = State::Done;
        }
        break;

      case State::Query: {
        // Both query sets hold '#', so runs stop there too.
        const detail::ByteSet& set = special_ ? detail::SPECIAL_QUERY_SET : detail::QUERY_SET;
        while (true) {
          const std::size_t run = detail::find_first_in(in_, p, set);
          out_.append(in_.substr(p, run - p));
          p = run;
          // The '#' has to be tested before the encoding step, which would otherwise write it as
          // "%23" and swallow the fragment.
          if (p == n || in_[p] == '#') break;
          p += detail::append_encoded(out_, in_, p, set);
        }
        if (p < n) {
          start_fragment();
          ++p;
          state = State::Fragment;
        } else {
          state = State::Done;
        }
        break;
      }

      case State::Fragment:
        detail::append_encoded_all(out_, in_.substr(p), detail::FRAGMENT_SET);
        p = n;
        state = State::Done;
        break;

      case State::Done:
        break;
    }
  }
  return finish();
}

std::expected<Url, ParseError> Parser::finish() {
  begin_path();
  std::size_t path_end = query_start_ != NONE ? query_start_ : fragment_start_ != NONE ? fragment_start_ : out_.size();
  // A path that starts with an empty segment and has no host in front of it
  // would read as "//host" on a reparse; "/." keeps it a path.
  if (host_type_ == HostType::None && !opaque_path_ && path_end - path_begin_ >= 2 && out_[path_begin_] == '/' &&
      out_[path_begin_ + 1] == '/') {
    out_.insert(path_begin_, "/.");
    path_begin_ += 2;
    path_end += 2;
    if (query_start_ != NONE) query_start_ += 2;
    if (fragment_start_ != NONE) fragment_start_ += 2;
  }
  // The input limit in parse() is not enough, as encoding can turn one byte into three and a base
  // adds text. The check comes before the narrowing below, so no offset is truncated or mistaken
  // for NPOS.
  if (out_.size() >= Url::NPOS) return std::unexpected(ParseError::Overflow);
  if (host_type_ == HostType::None) {
    // Without a host, the credential, host and port ranges are all empty and sit right after the
    // scheme's ':'.
    username_begin_ = username_end_ = password_begin_ = password_end_ = scheme_end_ + 1;
    host_begin_ = host_end_ = port_begin_ = port_end_ = scheme_end_ + 1;
  }
  const auto u32 = [](std::size_t v) { return v == NONE ? Url::NPOS : static_cast<std::uint32_t>(v); };
  url_.scheme_end_ = u32(scheme_end_);
  url_.username_begin_ = u32(username_begin_);
  url_.username_end_ = u32(username_end_);
  url_.password_begin_ = u32(password_begin_);
  url_.password_end_ = u32(password_end_);
  url_.host_begin_ = u32(host_begin_);
  url_.host_end_ = u32(host_end_);
  url_.port_begin_ = u32(port_begin_);
  url_.port_end_ = u32(port_end_);
  url_.path_begin_ = u32(path_begin_);
  url_.path_end_ = u32(path_end);
  url_.query_start_ = u32(query_start_);
  url_.fragment_start_ = u32(fragment_start_);
  url_.port_ = port_;
  url_.host_type_ = host_type_;
  url_.special_ = special_;
  url_.opaque_path_ = opaque_path_;
  return std::move(url_);
}

// Builds a new href around the new host and parses it, so url is replaced only once that succeeds.
// The early returns leave it unchanged.
std::expected<void, ParseError> Parser::set_host(Url& url, std::string_view value, bool hostname_only) {
  if (url.opaque_path_) return std::unexpected(ParseError::CannotBeABaseHost);
  // Setters do not trim the value, but tabs and newlines still go.
  std::string input;
  input.reserve(value.size());
  for (char c : value) {
    if (!is_tab_or_newline(c)) input.push_back(c);
  }
  const std::string_view in = input;
  const bool special = url.special_;
  std::string host;
  std::int32_t port = url.port_;
  // Holds a port error without stopping the update: a port above 65535 still lets the new host in,
  // keeps the old port and is then reported as InvalidPort.
  std::expected<void, ParseError> outcome;

  if (url.scheme() == "file") {
    const std::string_view buffer = in.substr(0, detail::find_first_in(in, 0, AUTHORITY_END_SPECIAL));
    if (!buffer.empty()) {
      if (auto r = detail::append_host(host, buffer, true); !r) return std::unexpected(r.error());
      if (host == "localhost") host.clear();
    }
  } else {
    const detail::ByteSet& stop = special ? HOST_STOP_SPECIAL : HOST_STOP;
    std::size_t h = 0;
    bool inside_brackets = false;
    for (;; ++h) {
      h = detail::find_first_in(in, h, stop);
      if (h == in.size()) break;
      const char ch = in[h];
      if ((ch == ':' && !inside_brackets) || ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\')) break;
      if (ch == '[') inside_brackets = true;
      if (ch == ']') inside_brackets = false;
    }
    const std::string_view buffer = in.substr(0, h);
    const bool port_follows = h < in.size() && in[h] == ':';
    if (buffer.empty() && (special || port_follows)) return std::unexpected(ParseError::EmptyHost);
    // The hostname setter takes no port; the standard just fails here, and the
    // ':' is a character that a host may not hold.
    if (port_follows && hostname_only) return std::unexpected(ParseError::InvalidDomainCharacter);
    // An empty host cannot carry credentials or a port.
    const bool has_credentials = url.username_end_ > url.username_begin_ || url.password_end_ > url.password_begin_;
    if (buffer.empty() && (has_credentials || url.port_ >= 0)) return std::unexpected(ParseError::EmptyHost);
    if (auto r = detail::append_host(host, buffer, special); !r) return std::unexpected(r.error());
    if (port_follows) {
      // Digits up to the first other character; none leaves the port alone.
      std::size_t q = h + 1;
      std::uint32_t number = 0;
      bool too_big = false;
      for (; q < in.size() && is_ascii_digit(in[q]); ++q) {
        number = number * 10 + static_cast<std::uint32_t>(in[q] - '0');
        too_big = too_big || number > 65535;
        // Pins the number just above the limit so that a long run of digits cannot wrap it; the
        // next step gives at most 655369.
        if (too_big) number = 65536;
      }
      if (too_big) {
        outcome = std::unexpected(ParseError::InvalidPort);
      } else if (q > h + 1) {
        const SpecialScheme* s = find_special(url.scheme());
        // -1 means that no port is written, so setting "h:443" on an https URL also removes a port
        // it had before.
        port = (s != nullptr && static_cast<int>(number) == s->default_port) ? -1 : static_cast<std::int32_t>(number);
      }
    }
  }

  std::string href(url.href_, 0, url.scheme_end_ + 1);
  href.append("//");
  if (url.host_type_ != HostType::None) {
    href.append(url.href_, url.username_begin_, url.host_begin_ - url.username_begin_);  // "user:pass@"
  }
  href.append(host);
  if (port >= 0) {
    href.push_back(':');
    href.append(std::to_string(port));
  }
  href.append(url.href_, url.path_begin_);
  // The href is put together from serialised parts, which read back as
  // themselves; parsing it again rebuilds the offsets.
  auto rebuilt = parse(href);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  url = std::move(*rebuilt);
  return outcome;
}

std::expected<void, ParseError> Url::set_host(std::string_view host) { return Parser::set_host(*this, host, false); }

std::expected<void, ParseError> Url::set_hostname(std::string_view hostname) {
  return Parser::set_host(*this, hostname, true);
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  // Refuses input whose length does not fit the 32-bit offsets before any work is done; finish()
  // checks the output separately.
  if (input.size() >= UINT32_MAX) return std::unexpected(ParseError::Overflow);
  Parser parser(input, base);
  return parser.run();
}

}  // namespace url
