#include "links/deep_link.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "config/app_config.hpp"
#include "shell/application.hpp"
#include "text/utf8.hpp"
#include "url/url.hpp"

namespace links {
namespace {

constexpr std::string_view OPEN_PREFIX = "://open";

// The casts matter: std::tolower is undefined for negative values other than EOF, and a plain char
// above 0x7F can be negative.
bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, C2 80..C2 9F).
bool holds_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // In well-formed UTF-8 the byte after C2 is 80..BF, so testing the upper bound is enough; C2
    // A0, the no-break space, passes. decode_component checks the encoding first.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Form decoding ("+" is a space), strict: a "%" needs two hex digits, and
// the result must be well-formed UTF-8 without control characters.
std::optional<std::string> decode_component(std::string_view raw) {
  std::string form(raw);
  std::ranges::replace(form, '+', ' ');
  auto out = url::percent_decode_strict(form);
  if (!out || !text::is_valid_utf8(*out) || holds_control(*out)) return std::nullopt;
  return out;
}

std::string host_with_port(const url::Url& parsed) { return std::string(parsed.host()); }

}  // namespace

std::optional<DeepLink> parse_link(std::string_view text) {
  if (text.size() > MAX_LINK_BYTES) return std::nullopt;
  const std::size_t prefix = LINK_SCHEME.size() + OPEN_PREFIX.size();
  if (text.size() < prefix || !equal_nocase(text.substr(0, LINK_SCHEME.size()), LINK_SCHEME) ||
      text.substr(LINK_SCHEME.size(), OPEN_PREFIX.size()) != OPEN_PREFIX)
    return std::nullopt;
  std::string_view rest = text.substr(prefix);
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (!rest.starts_with('?')) return std::nullopt;
  rest.remove_prefix(1);
  if (rest.find('#') != std::string_view::npos) return std::nullopt;

  std::array<std::optional<std::string>, 3> values;  // url, label, title
  constexpr std::array<std::string_view, 3> KEYS{"url", "label", "title"};
  while (true) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    auto key = decode_component(pair.substr(0, equals));
    auto value = decode_component(pair.substr(equals + 1));
    if (!key || !value) return std::nullopt;
    for (std::size_t k = 0; k < KEYS.size(); ++k) {
      if (*key != KEYS[k]) continue;
      if (values[k]) return std::nullopt;
      values[k] = std::move(*value);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  if (!values[0] || values[0]->empty()) return std::nullopt;
  DeepLink link{std::move(*values[0]), std::nullopt, std::nullopt};
  if (values[1] && !values[1]->empty()) link.label = std::move(*values[1]);
  if (values[2] && !values[2]->empty()) link.title = std::move(*values[2]);
  return link;
}

// Works on the path as given, without decoding it: `/a/b%20c/` loses its last slash, leaves the
// segment `b%20c` and yields `rd-b-20c`. The trailing dash is trimmed after the cut, so a name cut
// right behind a dash ends up shorter than the limit.
std::string default_label(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string name;
  for (const char c : segment) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
    const char kept = plain ? c : '-';
    if (kept == '-' && (name.empty() || name.back() == '-')) continue;
    name += kept;
    if (name.size() == MAX_DEFAULT_NAME) break;
  }
  while (name.ends_with('-')) name.pop_back();
  if (name.empty()) name = DEFAULT_NAME_OF_ROOT;
  return std::string(DEFAULT_LABEL_PREFIX) + name;
}

bool is_reserved_label(std::string_view label) {
  constexpr std::array<std::string_view, 3> OWN{"main", "dashboard", "recent"};
  if (std::ranges::any_of(OWN, [&](std::string_view own) { return equal_nocase(label, own); })) return true;
  constexpr std::string_view POPUP = "popup:";
  return label.size() >= POPUP.size() && equal_nocase(label.substr(0, POPUP.size()), POPUP);
}

std::expected<OpenRequest, std::string> decide(std::string_view text,
                                               const std::optional<std::string>& stored_server) {
  const auto link = parse_link(text);
  if (!link) return std::unexpected(std::string(NOT_VALID));
  const auto target = url::parse(link->url);
  if (!target || (target->scheme() != "http" && target->scheme() != "https"))
    return std::unexpected(std::string(NOT_VALID));
  std::string label = link->label ? *link->label : default_label(target->pathname());
  // A label from the link is arbitrary text, and a reserved one would address one of the
  // application's own windows. Derived labels pass through the same check.
  if (!shell::is_valid_label(label) || is_reserved_label(label)) return std::unexpected(std::string(NOT_VALID));

  std::optional<url::Url> server;
  if (stored_server) {
    if (auto parsed = url::parse(*stored_server)) server = std::move(*parsed);
  }
  if (!server || (server->scheme() != "http" && server->scheme() != "https"))
    return std::unexpected(std::string(NO_SERVER));
  if (target->origin() != server->origin()) {
    std::string asked = host_with_port(*target);
    std::string ours = host_with_port(*server);
    if (asked == ours) {
      asked = target->origin();
      ours = server->origin();
    }
    return std::unexpected("Link not opened: it points to " + asked + ", not to your server " + ours);
  }
  return OpenRequest{std::move(label), link->url, link->title.value_or("")};
}

}  // namespace links
