// Thin layer over libplist: owned nodes and texts, the few dictionary operations used.
#include "eventfile/src/plist_layer.h"

#include <plist/plist.h>

#include <cstdint>
#include <limits>

#include "runtime/utf8.h"

namespace pushscan::plist_layer {
namespace {

// XML parsers read a CR as LF, so only tab and LF of the control characters survive.
bool IsXmlCharacter(std::uint32_t c) {
  // Code point 0 fails here too, so a text that passes can go on as a zero-terminated string
  // without being cut short.
  if (c < 0x20) return c == '\t' || c == '\n';
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

// plist_free releases a node with all its children, so a Node must hold a root, not an item
// borrowed from a dictionary.
void NodeRelease::operator()(void* node) const { plist_free(node); }

void TextRelease::operator()(char* text) const { plist_to_xml_free(text); }

Node MakeDictionary() { return Node(plist_new_dict()); }

bool SetString(void* dictionary, const char* key, const char* value) {
  plist_t node = plist_new_string(value);
  if (node == nullptr) return false;
  // The dictionary takes over the node here, so freeing it as well would release it twice. An item
  // already under key is replaced.
  plist_dict_set_item(dictionary, key, node);
  return true;
}

bool SetData(void* dictionary, const char* key, const std::uint8_t* bytes, std::size_t length) {
  plist_t node = plist_new_data(reinterpret_cast<const char*>(bytes), length);
  if (node == nullptr) return false;
  plist_dict_set_item(dictionary, key, node);
  return true;
}

XmlText SerialiseXml(void* root) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  // The result is not checked: bytes stays null when no text was made, and that marks the failure
  // for the caller.
  plist_to_xml(root, &bytes, &length);
  XmlText text;
  text.bytes.reset(bytes);
  text.length = bytes == nullptr ? 0 : length;
  return text;
}

Node ParsePropertyList(const std::uint8_t* bytes, std::size_t length) {
  // plist_from_memory takes a 32-bit length; without this bound, 4294967301 bytes would be parsed
  // as only the first 5.
  if (bytes == nullptr || length == 0 || length > std::numeric_limits<std::uint32_t>::max()) {
    return Node();
  }
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(length),
                    &root);
  return Node(root);
}

bool IsDictionary(void* node) { return node != nullptr && plist_get_node_type(node) == PLIST_DICT; }

bool GetString(void* dictionary, const char* key, std::string_view* value) {
  plist_t node = plist_dict_get_item(dictionary, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return false;
  std::uint64_t length = 0;
  // The text belongs to the node, so the view handed back is valid only while the dictionary lives
  // and keeps this item.
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return false;
  *value = std::string_view(text, static_cast<std::size_t>(length));
  return true;
}

bool GetData(void* dictionary, const char* key, const std::uint8_t** bytes, std::size_t* length) {
  plist_t node = plist_dict_get_item(dictionary, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return false;
  std::uint64_t size = 0;
  const char* data = plist_get_data_ptr(node, &size);
  *bytes = reinterpret_cast<const std::uint8_t*>(data);
  *length = data == nullptr ? 0 : static_cast<std::size_t>(size);
  // Unlike GetString, a null pointer from libplist still counts as found, with length 0.
  return true;
}

bool IsXmlCarryable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t c = 0;
    const std::size_t n = DecodeUtf8(text, i, &c);
    // The test for n == 0 also keeps the loop from standing still on a sequence that cannot be
    // decoded.
    if (n == 0 || !IsXmlCharacter(c)) return false;
    i += n;
  }
  return true;
}

}  // namespace pushscan::plist_layer
