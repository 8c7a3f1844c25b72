/*
 * Checks data: URI decoding against a table of well-formed and malformed references, and that
 * encoding round-trips through decoding. It also checks how each resolver answers: the map matches
 * exactly, and the data: resolver decodes first and delegates only what it cannot decode.
 */
#include "media/media.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vel::media {
namespace {

TEST(DataUri, Decodes) {
  // none marks references that must not decode; a disengaged optional differs from empty bytes, so
  // the two kinds of case stay distinct.
  const std::optional<std::string> none;
  const struct {
    std::string_view reference;
    std::optional<std::string> bytes;
  } cases[] = {
      {"data:,Hello%2C%20World", "Hello, World"},
      {"data:text/plain;base64,SGVsbG8=", "Hello"},
      {"data:;BASE64,QUJD", "ABC"},
      {"data:base64,QUJD", "ABC"},  // a header without ";" is its own last parameter
      {"data:image/png;base64;x=y,QUJD", "QUJD"},
      {"data:;base64,QU JD\n", "ABC"},
      {"data:;base64,Q\tU\rJ\fD", "ABC"},
      {"data:;base64,QUJD=!!", "ABC"},  // "=" ends the data; what follows is not read
      {"data:;base64,QUI", "AB"},
      {"data:;base64,QQ", "A"},
      {"data:;base64,Q", ""},
      {"data:;base64,", ""},
      {"data:,", ""},
      {"data:;base64,+/+/", std::string("\xFB\xFF\xBF", 3)},
      {"data:;base64,QUJ-", none},  // the URL-safe alphabet is not accepted
      {"data:;base64,QUJ_", none},
      {"data:;base64,QU\vJD", none},  // vertical tab is not white space here
      {"data:;base64,QUJ\xC3\xA9", none},
      {"data:;base64x,QUJD", "QUJD"},
      {"data:;base6,QUJD", "QUJD"},
      {"data:text/plain,a+b", "a+b"},
      {"data:,a b\xC3\xA9", "a b\xC3\xA9"},
      {"data:,%41%4a%4A", "AJJ"},
      {"data:,%00", std::string(1, '\0')},
      {"data:,%zz", none},
      {"data:,%4", none},
      {"data:,%", none},
      {"data:,%4g", none},
      {"DATA:,x", none},
      {"Data:,x", none},
      {"data:text/plain", none},
      {"data", none},
      {"", none},
      {"http://example.com/a.png", none},
      {" data:,x", none},
  };
  // The reference is streamed on failure so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(decode_data_uri(c.reference), c.bytes) << c.reference;
}

// Example: "<svg/>" is six bytes, two full groups with no padding; the five PNG bytes leave one
// '='; empty bytes give an empty payload.
TEST(DataUri, EncodesWhatDecodingGivesBack) {
  const struct {
    std::string_view media_type;
    std::string bytes;
    std::string_view uri;
  } cases[] = {
      {"image/svg+xml", "<svg/>", "data:image/svg+xml;base64,PHN2Zy8+"},
      {"image/png", std::string("\x89PNG\0", 5), "data:image/png;base64,iVBORwA="},
      {"image/gif", "", "data:image/gif;base64,"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_data_uri(c.media_type, c.bytes), c.uri);
    EXPECT_EQ(decode_data_uri(c.uri), c.bytes) << c.uri;
  }
}

TEST(Resolvers, NoResourcesAnswersNothing) {
  const NoResources none = no_resources();
  EXPECT_EQ(none.resolve("a.png"), std::nullopt);
  EXPECT_EQ(none.resolve("data:,x"), std::nullopt);
}

// Keys are compared byte for byte: a different case, a percent escape, a backslash or a trailing
// space all miss.
TEST(Resolvers, MediaMapMatchesKeysExactly) {
  MediaMap media;
  media.insert_or_assign("media/Image1.png", "PNG");
  media.insert_or_assign("empty.gif", "");
  const MediaMapResolver resolver = media_map_resolver(media);
  const struct {
    std::string_view reference;
    std::optional<std::string> bytes;
  } cases[] = {
      {"media/Image1.png", "PNG"},
      {"empty.gif", ""},  // present but empty is not the same as absent
      {"media/image1.png", std::nullopt},
      {"media%2FImage1.png", std::nullopt},
      {"media\\Image1.png", std::nullopt},
      {"media/Image1.png ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolver.resolve(c.reference), c.bytes) << c.reference;

  // An empty map answers nothing for any reference.
  const MediaMap empty;
  EXPECT_EQ(media_map_resolver(empty).resolve("media/Image1.png"), std::nullopt);
}

TEST(Resolvers, DataUriFirstThenTheWrappedResolver) {
  MediaMap media;
  // This URI fails decoding, so the resolver falls back to the map, where it is found as an
  // ordinary key.
  media.insert_or_assign("data:,%zz", "stored");     // malformed URI: looked up as a key
  // Decoding wins over the map, so this entry is never returned for this reference.
  media.insert_or_assign("data:,Hello", "shadowed");  // well-formed URI: decoded instead
  media.insert_or_assign("pic.png", "PIC");
  const MediaMapResolver map = media_map_resolver(media);
  const DataUriResolver resolver = data_uri_resolver(map);
  EXPECT_EQ(resolver.resolve("data:,%zz"), "stored");
  EXPECT_EQ(resolver.resolve("data:,Hello"), "Hello");
  EXPECT_EQ(resolver.resolve("pic.png"), "PIC");
  EXPECT_EQ(resolver.resolve("Pic.png"), std::nullopt);
  // Malformed and absent from the map: neither step answers.
  EXPECT_EQ(resolver.resolve("data:,%4"), std::nullopt);
  // An empty base64 payload decodes to empty bytes, which counts as an answer rather than nothing.
  EXPECT_EQ(resolver.resolve("data:;base64,"), "");

  const NoResources none;
  // Wrapping NoResources still decodes data: URIs but answers nothing else.
  EXPECT_EQ(data_uri_resolver(none).resolve("data:;base64,QUJD"), "ABC");
  EXPECT_EQ(data_uri_resolver(none).resolve("pic.png"), std::nullopt);
}

}  // namespace
}  // namespace vel::media
