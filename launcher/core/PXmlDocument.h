#pragma once
#include <tinyxml.h>

#include <cstddef>
#include <string>

struct GameFiles;

// XML documents are read through CPResourceFile, so that they come from loose
// files or from the game's pack archives like every other resource. Use these
// in place of TiXmlDocument's own LoadFile, which opens files directly.

// Elements nested deeper than this are refused before the reader descends
// into them (it descends once per element, on the stack). The game's
// descriptions nest a few deep.
inline constexpr size_t kMaxXmlDepth = 256;

// Clears the document, names it after the file and parses the resource.
// A resource that cannot be read sets TIXML_ERROR_OPENING_FILE and gives
// false; an empty one gives false with no error; otherwise the result is
// whether the parser succeeded. The text is parsed up to its first zero byte,
// carriage returns included. A loose file is read as stored; a pack entry
// comes back unscrambled.
bool LoadXmlDocument(GameFiles& files, TiXmlDocument& document, const std::string& fileName,
                     TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// A TinyXML document whose LoadFile reads through the resource files.
class ResourceXmlDocument : public TiXmlDocument {
  public:
    ResourceXmlDocument() = default;
    explicit ResourceXmlDocument(const std::string& fileName) : TiXmlDocument(fileName) {}

    // Loads the file the document is named after.
    bool LoadFile(GameFiles& files, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    bool LoadFile(GameFiles& files, const char* fileName, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
    bool LoadFile(GameFiles& files, const std::string& fileName,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
};
