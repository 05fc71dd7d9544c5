#include "platform/posix/key_file.h"

#include <vector>

namespace platform::posix {

namespace {

struct Line {
  std::string_view text;     // without its line end
  std::string_view newline;  // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    std::size_t contentEnd = end;
    if (contentEnd > start && text[contentEnd - 1] == '\r') --contentEnd;
    lines.push_back({text.substr(start, contentEnd - start), text.substr(contentEnd, end + 1 - contentEnd)});
    start = end + 1;
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The group a "[Name]" line opens; false for any other line.
bool GroupHeader(std::string_view line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  name = t.substr(1, t.size() - 2);
  return true;
}

// Splits "Key = Value"; false for comments, blank and malformed lines. Spaces
// around "=" are not part of the key or the value.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == '#') return false;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = t.substr(eq + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return !key.empty();
}

// Ends the last line of `out`, which has no line end yet. A line that ends
// in a carriage return keeps it as its own: "\n" alone would pair with it
// into a CRLF line end and change the line ("[Group]\r" would become a
// group header, "Key=value\r" lose a byte of its value).
void EndLastLine(std::string& out) { out.append(!out.empty() && out.back() == '\r' ? "\r\n" : "\n"); }

}  // namespace

bool GetKeyFileValue(std::string_view text, std::string_view group, std::string_view key, std::string& value) {
  bool inGroup = false;
  for (const Line& line : SplitLines(text)) {
    std::string_view name, k, v;
    if (GroupHeader(line.text, name)) {
      inGroup = name == group;
      continue;
    }
    if (inGroup && KeyLine(line.text, k, v) && k == key) {
      value.assign(v);
      return true;
    }
  }
  return false;
}

std::string SetKeyFileValue(std::string_view text, std::string_view group, std::string_view key,
                            std::string_view value) {
  const std::vector<Line> lines = SplitLines(text);
  const std::string newLine = std::string(key) + "=" + std::string(value);
  std::string out;
  out.reserve(text.size() + newLine.size() + group.size() + 8);

  bool inGroup = false;
  bool inFirstGroup = false;
  bool groupFound = false;
  bool written = false;
  // Where the first group's last non-blank line ends in `out`: a new key goes there.
  std::size_t insertAt = std::string::npos;

  for (const Line& line : lines) {
    std::string_view name, k, v;
    if (GroupHeader(line.text, name)) {
      inGroup = name == group;
      inFirstGroup = inGroup && !groupFound;
      if (inFirstGroup) groupFound = true;
      out.append(line.text).append(line.newline.empty() ? "\n" : line.newline);
      if (inFirstGroup) insertAt = out.size();
      continue;
    }
    if (inGroup && KeyLine(line.text, k, v) && k == key) {
      if (inFirstGroup && !written) {
        out.append(newLine).append(line.newline.empty() ? "\n" : line.newline);
        written = true;
      }
      continue;  // a later line for the same key would shadow ours in some readers
    }
    out.append(line.text).append(line.newline);
    if (inFirstGroup && !Trim(line.text).empty()) {
      if (line.newline.empty()) EndLastLine(out);
      insertAt = out.size();
    }
  }
  if (!written) {
    if (insertAt != std::string::npos) {
      out.insert(insertAt, newLine + "\n");
    } else {
      if (!out.empty() && out.back() != '\n') EndLastLine(out);
      if (!out.empty()) out.append("\n");
      out.append("[").append(group).append("]\n").append(newLine).append("\n");
    }
  }
  return out;
}

std::string EscapeKeyFileValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeKeyFileValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += value[i];  // not an escape of the string type
    }
  }
  return out;
}

}  // namespace platform::posix
