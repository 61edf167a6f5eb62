#include "credentials/credential_store.hpp"

#include <cstdint>

namespace credentials {

std::expected<Entry, Error> CredentialStore::entry(std::string_view service, std::string_view account) const {
  if (service.empty()) return std::unexpected(invalid_attribute_error("service", "cannot be empty"));
  if (account.empty()) return std::unexpected(invalid_attribute_error("account", "cannot be empty"));
  return Entry{std::string(service), std::string(account)};
}

Error no_entry_error() {
  return {Error::Kind::NoEntry, "No matching entry found in secure storage"};
}

Error bad_encoding_error() {
  return {Error::Kind::BadEncoding, "Data is not UTF-8 encoded"};
}

Error no_storage_access_error(std::string_view detail) {
  std::string text = "Couldn't access platform secure storage: ";
  text += detail;
  return {Error::Kind::NoStorageAccess, std::move(text)};
}

Error platform_failure_error(std::string_view detail) {
  std::string text = "Platform secure storage failure: ";
  text += detail;
  return {Error::Kind::PlatformFailure, std::move(text)};
}

Error invalid_attribute_error(std::string_view attribute, std::string_view reason) {
  std::string text = "Attribute ";
  text += attribute;
  text += " is invalid: ";
  text += reason;
  return {Error::Kind::Invalid, std::move(text)};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Lead byte: sequence length and the allowed range of the first
    // continuation byte, which is what rules out overlong forms, surrogates
    // and code points above U+10FFFF (RFC 3629, section 4).
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (n - i < length) return false;
    const auto first = static_cast<std::uint8_t>(bytes[i + 1]);
    if (first < low || first > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace credentials
