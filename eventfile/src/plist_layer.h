// Thin layer over libplist: owned nodes and texts, the few dictionary operations used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace pushscan::plist_layer {

// Releases a node tree with plist_free.
struct NodeRelease {
  void operator()(void* node) const;
};
using Node = std::unique_ptr<void, NodeRelease>;

// Releases a serialised text with plist_to_xml_free.
struct TextRelease {
  void operator()(char* text) const;
};
struct XmlText {
  std::unique_ptr<char, TextRelease> bytes;
  std::size_t length = 0;  // without the terminator libplist adds
};

// An empty dictionary, or null when none can be made.
Node MakeDictionary();

// Store a copy of value under key; false when the value node cannot be made.
bool SetString(void* dictionary, const char* key, const char* value);
bool SetData(void* dictionary, const char* key, const std::uint8_t* bytes, std::size_t length);

// The XML serialisation of root; bytes is null when there is none.
XmlText SerialiseXml(void* root);

// The property list (XML or binary) in bytes, or null when they hold none.
Node ParsePropertyList(const std::uint8_t* bytes, std::size_t length);

bool IsDictionary(void* node);

// The value under key when it is present and of the asked type; false otherwise.
bool GetString(void* dictionary, const char* key, std::string_view* value);
bool GetData(void* dictionary, const char* key, const std::uint8_t** bytes, std::size_t* length);

// True when text is UTF-8 that the written XML string element gives back unchanged:
// no zero byte, no control character other than tab and LF, no U+FFFE or U+FFFF,
// and no malformed, overlong or surrogate sequence.
bool IsXmlCarryable(std::string_view text);

}  // namespace pushscan::plist_layer
