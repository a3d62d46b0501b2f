// Configuring links this against the installed pugixml to learn whether it
// was built against the same C++ standard library as the tools.
#include <pugixml.hpp>

#include <string>

int main() {
  const std::string text = "<gpx/>";
  pugi::xml_document doc;
  return doc.load_buffer(text.data(), text.size()) ? 0 : 1;
}
