#include "PXmlDocument.h"

#include "PFileRefusals.h"
#include "PResourceFile.h"

#include <cstring>

bool LoadXmlDocument(TiXmlDocument& document, const std::string& fileName, TiXmlEncoding encoding)
{
    document.Clear();
    document.ClearError();
    document.SetValue(fileName);

    CPResourceFile file(fileName, false);
    if (file.Load() != PD_S_OK) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (file.GetSize() == 0) {
        RefuseFile(fileName, "an empty file");
        return false;
    }

    const char* bytes = reinterpret_cast<const char*>(file.GetData());
    const void* zero = std::memchr(bytes, 0, file.GetSize());
    const std::string text(bytes, zero ? static_cast<const char*>(zero) - bytes : file.GetSize());
    document.Parse(text.c_str(), nullptr, encoding);
    if (document.Error()) {
        const int row = document.ErrorRow();
        RefuseFileAtLine(fileName, document.ErrorDesc(), row > 0 ? static_cast<size_t>(row) : 0);
        return false;
    }
    return true;
}

bool ResourceXmlDocument::LoadFile(TiXmlEncoding encoding)
{
    const std::string name = Value();
    return LoadXmlDocument(*this, name, encoding);
}

bool ResourceXmlDocument::LoadFile(const char* fileName, TiXmlEncoding encoding)
{
    return LoadXmlDocument(*this, fileName ? std::string(fileName) : std::string(), encoding);
}

bool ResourceXmlDocument::LoadFile(const std::string& fileName, TiXmlEncoding encoding)
{
    return LoadXmlDocument(*this, fileName, encoding);
}
