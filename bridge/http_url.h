// Splitting an "http://" address into what the request needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Parts of the text after "http://". The port separator is the first ":"
// before the first "/"; a ":" further on belongs to the path.
struct UrlParts {
  std::string host;
  std::string portText;
  std::string path;
};

// False when the host or path is longer than 255 bytes or the port text
// longer than 7 (such a URL fails rather than being cut), and when the text
// holds a control character or a space: in the request line they would end
// it or start a header of the sender's choosing.
bool SplitUrl(std::string_view afterScheme, UrlParts& parts);

// The port as atoi reads the text (leading blanks, a sign, the leading
// digits); false for 0, a negative number or one past 65535.
bool PortNumber(std::string_view text, std::uint16_t& port);
