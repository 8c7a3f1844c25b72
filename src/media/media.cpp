/*
 * Implements the resolvers and the data: URI codec. MediaMapResolver looks references up in a
 * borrowed map, and DataUriResolver decodes data: URIs before handing anything else to the
 * resolver it wraps. Decoding splits at the first comma and picks base64 or percent decoding from
 * the header. Encoding always writes base64.
 */
#include "media/media.hpp"

#include <cstdint>

#include "core/base64.hpp"

namespace vel::media {
namespace {

// Returns the value of one hex digit in either case, or -1 for anything else, which decode_percent
// treats as malformed.
constexpr int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> decode_percent(std::string_view payload) {
  std::string out;
  out.reserve(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] != '%') {
      out.push_back(payload[i]);
      continue;
    }
    // An escape needs two more characters, so a trailing "%4" (two left) fails instead of reading
    // past the payload.
    if (payload.size() - i < 3) return std::nullopt;
    const int hi = hex_value(static_cast<unsigned char>(payload[i + 1]));
    const int lo = hex_value(static_cast<unsigned char>(payload[i + 2]));
    if (hi < 0 || lo < 0) return std::nullopt;
    // Example: "%4a" gives 4 << 4 | 10 = 74, which is 'J'; "%00" yields a NUL byte.
    out.push_back(static_cast<char>(hi << 4 | lo));
    i += 2;
  }
  return out;
}

bool is_base64_parameter(std::string_view parameter) {
  constexpr std::string_view kBase64 = "base64";
  if (parameter.size() != kBase64.size()) return false;
  for (std::size_t i = 0; i < parameter.size(); ++i) {
    char c = parameter[i];
    // Only ASCII capitals are folded, so "BASE64" matches but no other spelling does.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBase64[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> NoResources::resolve(std::string_view) const { return std::nullopt; }

std::optional<std::string> MediaMapResolver::resolve(std::string_view reference) const {
  const auto it = media_->find(reference);
  if (it == media_->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> DataUriResolver::resolve(std::string_view reference) const {
  // A malformed data: URI yields nothing here and falls through to next_, so a map may still hold
  // it as a key.
  if (auto bytes = decode_data_uri(reference)) return bytes;
  return next_->resolve(reference);
}

std::optional<std::string> decode_data_uri(std::string_view reference) {
  // The scheme is matched in lower case only.
  constexpr std::string_view kScheme = "data:";
  if (reference.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  const std::string_view rest = reference.substr(kScheme.size());
  // The first comma ends the header; any later commas belong to the payload.
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = rest.substr(0, comma);
  const std::string_view payload = rest.substr(comma + 1);
  // Only the last parameter decides the encoding; the media type is never needed.
  const std::size_t semicolon = header.rfind(';');
  const std::string_view last =
      semicolon == std::string_view::npos ? header : header.substr(semicolon + 1);
  return is_base64_parameter(last) ? decode_base64(payload) : decode_percent(payload);
}

std::string encode_data_uri(std::string_view media_type, std::string_view bytes) {
  std::string uri = "data:";
  uri += media_type;
  uri += ";base64,";
  uri += encode_base64(bytes);
  return uri;
}

}  // namespace vel::media
