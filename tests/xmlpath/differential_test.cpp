// Cross-check with libxml2: on random documents of the engine's subset, every element path reads the first text libxml2 finds there, every attribute path its value.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

// Random documents: nested elements with a few attributes, text runs and CDATA
// sections, written with varied whitespace inside tags. Values and texts stay
// inside what both parsers read alike (no entities, no CR in text, no "]").
class DocumentMaker {
 public:
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  std::string Make() {
    std::string out = std::string("<?xml version=\"1.0\"?>") + (Chance(2) ? "\n" : "");
    Element(out, "cmd", 0);
    return out;
  }

 private:
  bool Chance(unsigned n) { return random_() % n == 0; }
  std::string Pick(const std::vector<std::string>& items) {
    return items[random_() % items.size()];
  }
  std::string Space() { return Pick({" ", "  ", "\n", "\t", " \r\n "}); }
  std::string MaybeSpace() { return Chance(2) ? "" : Space(); }

  std::string Text() {
    static const std::string kBytes = "abcXYZ019 ,.;:!?()=+-*/'\"#%\t\n>";
    std::string text;
    const unsigned length = 1 + random_() % 12;
    for (unsigned i = 0; i < length; ++i) text += kBytes[random_() % kBytes.size()];
    return text;
  }

  std::string Value() {
    static const std::string kBytes = "abcxyz019-_.";
    std::string value(1, kBytes[random_() % kBytes.size()]);
    if (Chance(3)) value += " ";
    value += kBytes[random_() % kBytes.size()];
    return value;
  }

  void Attributes(std::string& out) {
    std::vector<std::string> names = {"x", "y", "id", "servicetype"};
    const unsigned count = random_() % 3;
    for (unsigned i = 0; i < count; ++i) {
      const unsigned pick = random_() % names.size();
      out += Space() + names[pick] + MaybeSpace() + "=" + MaybeSpace() + "\"" + Value() + "\"";
      names.erase(names.begin() + pick);
    }
    out += MaybeSpace();
  }

  void Content(std::string& out, int depth) {
    const unsigned items = random_() % 5;
    unsigned previous = 9;
    for (unsigned i = 0; i < items; ++i) {
      const unsigned kind = random_() % 4;
      if (kind == 0) {
        out += Text();
      } else if (kind == 1) {
        // libxml2 joins two CDATA sections that touch; a space keeps them apart.
        if (previous == 1) out += " ";
        out += "<![CDATA[" + Value() + Text() + "x]]>";
      } else if (depth < 4) {
        Element(out, Pick({"a", "b", "ivec:c", "d_1"}), depth + 1);
      } else {
        out += Pick({" ", "\n", "\t "});  // no CR in content: libxml2 turns it into LF
      }
      previous = kind;
    }
  }

  void Element(std::string& out, const std::string& name, int depth) {
    out += "<" + name;
    Attributes(out);
    if (depth > 0 && Chance(4)) {
      out += "/>";
      return;
    }
    out += ">";
    Content(out, depth);
    out += "</" + name + (depth > 0 ? MaybeSpace() : "") + ">";  // the root ends exactly "</cmd>"
  }

  std::mt19937 random_;
};

std::string Trim(const std::string& text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string NodeName(const xmlNode* node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
  }
  return name;
}

std::map<std::string, std::string> AttributesOf(const xmlNode* node) {
  std::map<std::string, std::string> attributes;
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
    attributes[reinterpret_cast<const char*>(a->name)] = reinterpret_cast<const char*>(value);
    xmlFree(value);
  }
  return attributes;
}

// The segment that names exactly this element: every attribute as a condition, in
// name order, so that elements the engine cannot tell apart get the same path.
std::string Segment(const xmlNode* node) {
  std::string segment = NodeName(node);
  for (const auto& [name, value] : AttributesOf(node)) segment += " " + name + "=\"" + value + "\"";
  return segment;
}

// The first text of the element as the engine sees it: a text node that is not
// only whitespace, trimmed, or a CDATA section as it stands; "" for none.
std::string FirstText(const xmlNode* node) {
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) continue;
    const std::string content = reinterpret_cast<const char*>(child->content);
    if (child->type == XML_CDATA_SECTION_NODE) return content;
    if (!Trim(content).empty()) return Trim(content);
  }
  return "";
}

void CollectPaths(const xmlNode* node, const std::string& parent,
                  std::map<std::string, std::string>* expected, std::vector<std::string>* order) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string prefix = parent.empty() ? "" : parent + "/";
    const std::string path = prefix + Segment(node);
    if (expected->emplace(path, FirstText(node)).second) order->push_back(path);
    // Each attribute by its bare name: the first element of that name there that has it.
    for (const auto& [name, value] : AttributesOf(node)) {
      const std::string attributePath = prefix + NodeName(node) + " " + name;
      if (expected->emplace(attributePath, "\"" + value + "\"").second)
        order->push_back(attributePath);
    }
    CollectPaths(node->children, path, expected, order);
  }
}

void IgnoreLibxmlMessage(void*, const char*, ...) {}

TEST(Differential, ElementTextsAndAttributeValuesAgreeWithLibxml2) {
  xmlSetGenericErrorFunc(nullptr, IgnoreLibxmlMessage);
  int checkedPaths = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    const std::string text = DocumentMaker(seed).Make();
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "random.xml", nullptr,
                                XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << "the generator made a document libxml2 refuses:\n" << text;
    std::map<std::string, std::string> expected;
    std::vector<std::string> paths;
    CollectPaths(xmlDocGetRootElement(doc), "", &expected, &paths);
    xmlFreeDoc(doc);
    const Outcome outcome = RunGet(text, paths);
    ASSERT_EQ(outcome.result, 0) << text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string& want = expected[paths[i]];
      const Found& got = outcome.entries[i];
      if (want.empty()) {
        EXPECT_TRUE(got.status == kPathEmptyElement || got.status == kPathEmptyTag)
            << paths[i] << " in\n"
            << text;
        EXPECT_EQ(got.text, "");
      } else {
        EXPECT_EQ(got, (Found{kPathFound, want})) << paths[i] << " in\n" << text;
      }
      ++checkedPaths;
    }
  }
  EXPECT_GT(checkedPaths, 1000);
}

}  // namespace
}  // namespace pushscan::testing
