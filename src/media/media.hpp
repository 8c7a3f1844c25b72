#pragma once
// Image bytes for the package and notebook writers: the map a reader fills, the resolvers
// the writers ask, and the decoding of data: URIs.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ast/tree.hpp"
#include "core/text_map.hpp"

namespace vel::media {

/// Resource bytes keyed by the reference an image carries, compared byte for byte.
using MediaMap = TextMap<std::string>;

/// A document together with the image bytes its reader found.
struct DocumentWithMedia {
  ast::Pandoc document;
  MediaMap media;
};

/// Turns an image reference into its bytes; writers call it any number of times.
class ResourceResolver {
 public:
  /// Returns the bytes behind a reference (possibly empty), or nothing when it has none.
  virtual std::optional<std::string> resolve(std::string_view reference) const = 0;

 protected:
  ResourceResolver() = default;
  ResourceResolver(const ResourceResolver&) = default;
  ResourceResolver& operator=(const ResourceResolver&) = default;
  ~ResourceResolver() = default;
};

/// Answers nothing for every reference.
class NoResources final : public ResourceResolver {
 public:
  std::optional<std::string> resolve(std::string_view reference) const override;
};

/// Answers a copy of the map entry whose key equals the reference.
class MediaMapResolver final : public ResourceResolver {
 public:
  explicit MediaMapResolver(const MediaMap& media) : media_(&media) {}
  std::optional<std::string> resolve(std::string_view reference) const override;

 private:
  const MediaMap* media_;
};

/// Decodes a data: URI reference, and asks the wrapped resolver for anything else.
class DataUriResolver final : public ResourceResolver {
 public:
  explicit DataUriResolver(const ResourceResolver& next) : next_(&next) {}
  std::optional<std::string> resolve(std::string_view reference) const override;

 private:
  const ResourceResolver* next_;
};

/// Returns the resolver that knows no resources.
inline NoResources no_resources() { return NoResources{}; }

/// Returns a resolver over a map, which must outlive it.
inline MediaMapResolver media_map_resolver(const MediaMap& media) {
  return MediaMapResolver(media);
}

/// Returns a resolver that tries data: URIs first, then next, which must outlive it.
inline DataUriResolver data_uri_resolver(const ResourceResolver& next) {
  return DataUriResolver(next);
}

/// Returns the bytes a data: URI carries, or nothing when the reference is not one or is
/// malformed.
std::optional<std::string> decode_data_uri(std::string_view reference);

/// Returns a data: URI carrying bytes of media_type in base64 ("data:image/png;base64,...").
std::string encode_data_uri(std::string_view media_type, std::string_view bytes);

}  // namespace vel::media
