// Alert decoding on pugixml: the body is copied once into a reused buffer and parsed in place,
// then the tree is walked once, filling Event by local element name. Integer elements are
// checked wherever they sit in the known structure, used or not, so that a malformed value
// rejects the document as a whole.
#include "intake/alert.h"

#include <fmt/format.h>

#include <cstring>

#include "common/convert.h"

namespace pf {
namespace {

// Blank-only text must stay a text of its own, CDATA is character data, and entities are
// resolved; comments, processing instructions and attributes are not needed.
// A text that is an element's only child is kept in the element itself, one node fewer to walk.
constexpr unsigned kParseFlags = pugi::parse_escapes | pugi::parse_cdata | pugi::parse_ws_pcdata |
                                 pugi::parse_eol | pugi::parse_embed_pcdata;

constexpr std::string_view kRootName = "EventNotificationAlert";

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name without its namespace prefix ("ns:enter" -> "enter").
std::string_view LocalName(const char* qualified) {
  std::string_view name(qualified);
  size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

// pugixml would read any declared encoding as UTF-8, so a declaration naming another one is
// refused here, before parsing.
Error CheckDeclaration(std::string_view body) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  while (!body.empty() && IsXmlSpace(body.front())) body.remove_prefix(1);
  if (body.substr(0, 5) != "<?xml" || body.size() < 6 || !(IsXmlSpace(body[5]) || body[5] == '?')) {
    return {};
  }
  std::string_view decl = body.substr(0, body.find("?>"));
  size_t pos = decl.find("encoding");
  if (pos == std::string_view::npos) return {};
  pos += 8;
  while (pos < decl.size() && IsXmlSpace(decl[pos])) ++pos;
  if (pos >= decl.size() || decl[pos] != '=') return {};
  ++pos;
  while (pos < decl.size() && IsXmlSpace(decl[pos])) ++pos;
  if (pos >= decl.size() || (decl[pos] != '"' && decl[pos] != '\'')) return {};
  char quote = decl[pos++];
  size_t end = decl.find(quote, pos);
  std::string_view encoding = decl.substr(pos, end == std::string_view::npos ? end : end - pos);
  if (encoding.empty() || EqualsIgnoreCase(encoding, "utf-8")) return {};
  return Error::Of(fmt::format("encoding \"{}\" declared, but only UTF-8 is accepted", encoding));
}

// End (one past '>') of the last end tag </qname> that starts at or before limit, or npos.
size_t FindEndTag(std::string_view body, std::string_view qname, size_t limit) {
  std::string tag = "</" + std::string(qname);
  size_t pos = body.rfind(tag, limit);
  while (pos != std::string_view::npos) {
    size_t i = pos + tag.size();
    while (i < body.size() && IsXmlSpace(body[i])) ++i;
    if (i < body.size() && body[i] == '>') return i + 1;
    if (pos == 0) break;
    pos = body.rfind(tag, pos - 1);
  }
  return std::string_view::npos;
}

class Walker {
 public:
  explicit Walker(std::deque<std::string>& joined) : joined_(joined) {}

  Error Root(pugi::xml_node root, Event* out) {
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      std::string_view name = LocalName(c.name());
      Error err;
      if (name == "ipAddress") {
        out->IpAddress = Text(c);
      } else if (name == "deviceType") {
        out->DeviceType = Text(c);
      } else if (name == "protocolType") {
        out->ProtocolType = Text(c);
      } else if (name == "macAddress") {
        out->MacAddress = Text(c);
      } else if (name == "channelID") {
        err = Int(c, name, &out->ChannelID);
      } else if (name == "channelName") {
        out->ChannelName = Text(c);
      } else if (name == "dateTime") {
        out->DateTime = Text(c);
      } else if (name == "activePostCount") {
        err = Int(c, name, &out->ActivePostCount);
      } else if (name == "eventType") {
        out->EventType = Text(c);
      } else if (name == "eventState") {
        out->EventState = Text(c);
      } else if (name == "eventDescription") {
        out->EventDescription = Text(c);
      } else if (name == "peopleCounting") {
        err = Counting(c, &out->PeopleCounting);
      } else if (name == "GenderList") {
        err = List(c, "Gender", &out->GenderList.Gender);
      } else if (name == "AgeGroupList") {
        err = List(c, "AgeGroup", &out->AgeGroupList.AgeGroup);
      }
      if (err) return err;
    }
    return {};
  }

 private:
  Error Counting(pugi::xml_node node, PeopleCounting* out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      std::string_view name = LocalName(c.name());
      Error err;
      if (name == "statisticalMethods") {
        out->StatisticalMethods = Text(c);
      } else if (name == "TimeRange") {
        for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling()) {
          if (t.type() != pugi::node_element) continue;
          std::string_view tname = LocalName(t.name());
          if (tname == "startTime") {
            out->TimeRange.StartTime = Text(t);
          } else if (tname == "endTime") {
            out->TimeRange.EndTime = Text(t);
          }
        }
      } else if (name == "RealTime") {
        for (pugi::xml_node t = c.first_child(); t; t = t.next_sibling()) {
          if (t.type() == pugi::node_element && LocalName(t.name()) == "time") {
            out->RealTime.Time = Text(t);
          }
        }
      } else if (name == "enter") {
        err = Int(c, name, &out->Enter);
      } else if (name == "pass") {
        err = Int(c, name, &out->Pass);
      } else if (name == "duplicatePeople") {
        err = Int(c, name, &out->DuplicatePeople);
      } else if (name == "exit") {
        err = Int(c, name, &out->Exit);
      } else if (name == "regionsID") {
        err = Int(c, name, &out->RegionsID);
      }
      if (err) return err;
    }
    return {};
  }

  Error List(pugi::xml_node node, std::string_view entry_name, std::vector<ValueCount>* out) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || LocalName(c.name()) != entry_name) continue;
      ValueCount& entry = out->emplace_back();
      for (pugi::xml_node f = c.first_child(); f; f = f.next_sibling()) {
        if (f.type() != pugi::node_element) continue;
        std::string_view name = LocalName(f.name());
        if (name == "value") {
          entry.Value = Text(f);
        } else if (name == "count") {
          if (Error err = Int(f, name, &entry.Count)) return err;
        }
      }
    }
    return {};
  }

  // Character data of an element: its text and CDATA children in order; text inside nested
  // elements is not part of it. pugixml keeps a leading text in the element itself. One piece
  // (the usual case) is returned without a copy.
  std::string_view Text(pugi::xml_node node) {
    std::string_view first(node.value());
    int pieces = first.empty() ? 0 : 1;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      pugi::xml_node_type type = c.type();
      if (type != pugi::node_pcdata && type != pugi::node_cdata) continue;
      std::string_view piece(c.value());
      if (pieces == 0) {
        first = piece;
      } else {
        if (pieces == 1) joined_.emplace_back(first);
        joined_.back().append(piece);
      }
      ++pieces;
    }
    return pieces <= 1 ? first : std::string_view(joined_.back());
  }

  // Empty content reads as 0; anything but a decimal integer (blanks around it allowed) fails.
  Error Int(pugi::xml_node node, std::string_view name, int64_t* out) {
    std::string_view text = Text(node);
    if (text.empty()) {
      *out = 0;
      return {};
    }
    if (ParseInt64(text, out)) return {};
    return Error::Of(
        fmt::format("<{}> holds \"{}\", which is not a 64-bit decimal integer", name, text));
  }

  std::deque<std::string>& joined_;
};

}  // namespace

Error AlertDecoder::Parse(std::string_view body) {
  buffer_.assign(body);
  pugi::xml_parse_result result =
      doc_.load_buffer_inplace(buffer_.data(), buffer_.size(), kParseFlags, pugi::encoding_utf8);
  if (result) return {};
  if (result.status == pugi::status_no_document_element) return Error::Of("EOF");
  // The document ends with the root element. pugixml keeps the tree built up to the error, so
  // when the root's end tag lies before the error, the prefix up to that tag is the document.
  if (pugi::xml_node root = doc_.document_element()) {
    std::string qname = root.name();
    size_t end = FindEndTag(body, qname, static_cast<size_t>(result.offset));
    if (end != std::string_view::npos) {
      buffer_.assign(body.substr(0, end));
      if (doc_.load_buffer_inplace(buffer_.data(), buffer_.size(), kParseFlags,
                                   pugi::encoding_utf8)) {
        return {};
      }
    }
  }
  return Error::Of(fmt::format("{} at byte {}", result.description(), result.offset));
}

Error AlertDecoder::Decode(std::string_view body, Event* out) {
  // Reset the record but keep the lists' storage: decoding into the same Event again then
  // allocates nothing for them.
  std::vector<ValueCount> gender = std::move(out->GenderList.Gender);
  std::vector<ValueCount> age = std::move(out->AgeGroupList.AgeGroup);
  gender.clear();
  age.clear();
  *out = Event{};
  out->GenderList.Gender = std::move(gender);
  out->AgeGroupList.AgeGroup = std::move(age);
  joined_.clear();
  if (Error err = CheckDeclaration(body)) return err;
  if (Error err = Parse(body)) return err;
  pugi::xml_node root = doc_.document_element();
  std::string_view root_name = LocalName(root.name());
  if (root_name != kRootName) {
    return Error::Of(fmt::format("expected element type <{}> but have <{}>", kRootName, root_name));
  }
  return Walker(joined_).Root(root, out);
}

}  // namespace pf
