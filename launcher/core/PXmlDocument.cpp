#include "PXmlDocument.h"

#include "PFileRefusals.h"
#include "PResourceFile.h"

#include <cstring>
#include <string_view>

namespace {

// The line (from 1) where an element opens deeper than kMaxXmlDepth, or 0.
// The reader descends once per element, so the text is measured before it
// is handed over. Comments, declarations, CDATA and closing or empty tags
// open nothing; a quoted attribute value may hold '>'.
size_t LineTooDeep(const std::string& text)
{
    size_t depth = 0, line = 1, i = 0;
    // Moves i to the last character of the first `end` after it (or the end
    // of the text), counting lines; quotes hide `end` when asked.
    auto skipTo = [&](std::string_view end, bool quotes) {
        char quote = 0;
        for (++i; i < text.size(); ++i) {
            line += text[i] == '\n' ? 1 : 0;
            if (quote)
                quote = text[i] == quote ? 0 : quote;
            else if (quotes && (text[i] == '"' || text[i] == '\''))
                quote = text[i];
            else if (i + 1 >= end.size() && text.compare(i + 1 - end.size(), end.size(), end) == 0)
                return;
        }
    };
    for (; i < text.size(); ++i) {
        line += text[i] == '\n' ? 1 : 0;
        if (text[i] != '<')
            continue;
        const std::string_view rest = std::string_view(text).substr(i);
        if (rest.starts_with("<!--")) {
            i += 3;
            skipTo("-->", false);
        } else if (rest.starts_with("<![CDATA[")) {
            i += 8;
            skipTo("]]>", false);
        } else if (rest.starts_with("</")) {
            depth -= depth > 0 ? 1 : 0;
            skipTo(">", false);
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            skipTo(">", true);
        } else {
            const size_t at = line;
            skipTo(">", true);
            if (text[i - 1] != '/' && ++depth > kMaxXmlDepth)
                return at;
        }
    }
    return 0;
}

} // namespace

bool LoadXmlDocument(GameFiles& files, TiXmlDocument& document, const std::string& fileName,
                     TiXmlEncoding encoding)
{
    document.Clear();
    document.ClearError();
    document.SetValue(fileName);

    CPResourceFile file(files, fileName, false);
    if (file.Load() != PD_S_OK) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (file.GetSize() == 0) {
        RefuseFile(files, fileName, "an empty file");
        return false;
    }

    const char* bytes = reinterpret_cast<const char*>(file.GetData());
    const void* zero = std::memchr(bytes, 0, file.GetSize());
    const std::string text(bytes, zero ? static_cast<const char*>(zero) - bytes : file.GetSize());
    if (const size_t line = LineTooDeep(text)) {
        document.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        RefuseFileAtLine(files, fileName, "elements nested deeper than " + std::to_string(kMaxXmlDepth),
                         line);
        return false;
    }
    document.Parse(text.c_str(), nullptr, encoding);
    if (document.Error()) {
        const int row = document.ErrorRow();
        RefuseFileAtLine(files, fileName, document.ErrorDesc(), row > 0 ? static_cast<size_t>(row) : 0);
        return false;
    }
    return true;
}

bool ResourceXmlDocument::LoadFile(GameFiles& files, TiXmlEncoding encoding)
{
    const std::string name = Value();
    return LoadXmlDocument(files, *this, name, encoding);
}

bool ResourceXmlDocument::LoadFile(GameFiles& files, const char* fileName, TiXmlEncoding encoding)
{
    return LoadXmlDocument(files, *this, fileName ? std::string(fileName) : std::string(), encoding);
}

bool ResourceXmlDocument::LoadFile(GameFiles& files, const std::string& fileName, TiXmlEncoding encoding)
{
    return LoadXmlDocument(files, *this, fileName, encoding);
}
