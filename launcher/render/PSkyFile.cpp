/*
 * Loads small text files from the clouds folder and serves them one line at a time. Open or
 * SetText splits the text into lines and keeps each line's number in the file. Each NextLine call
 * then drops the label word and keeps the rest as values, which Int, Real and Name read, giving
 * defaults for absent values. Refuse reports against the opened path at the current line.
 */
#include "PSkyFile.h"

#include "PFileRefusals.h"
#include "PResourceFile.h"
#include "PTextFile.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

const std::string kNoName;

} // namespace

bool IsGameFolderFile(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    // A colon, a NUL or any "..", even inside a name such as "a..b", refuses the path.
    if (path.find(':') != std::string::npos || path.find('\0') != std::string::npos ||
        path.find("..") != std::string::npos)
        return false;
    return true;
}

bool IsPlainFileName(const std::string& name)
{
    return IsGameFolderFile(name) && name.find_first_of("/\\") == std::string::npos;
}

bool SkyTextFile::Open(const std::string& name)
{
    // Clearing first means a failed Open leaves no lines, and missing_ stays true until the file
    // is actually read.
    SetText({});
    missing_ = true;
    if (!IsPlainFileName(name))
        return false;
    const std::string path = "Data\\Clouds\\" + name;
    CPResourceFile file(files_, path, false);
    if (file.Load() != PD_S_OK) {
        NoteMissingFile(files_, path);
        return false;
    }
    missing_ = false;
    if (RefuseZeroByte(files_, path, file.GetData(), file.GetSize()))
        return false;
    SetText(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()));
    // Every sky file begins with a line of values: one with none is damage.
    if (lines_.empty()) {
        RefuseFile(files_, path, "no lines");
        return false;
    }
    // Set after SetText, which clears it, and only on success, so Refuse names nothing for a file
    // that was not accepted.
    path_ = path;
    return true;
}

void SkyTextFile::SetText(const std::string& text)
{
    lines_.clear();
    lineNumbers_.clear();
    path_.clear();
    values_.clear();
    next_ = 0;
    ranOut_ = false;
    CPTextFile reader(text.data(), text.size());
    std::string line;
    while (reader.GetLine(line)) {
        lines_.push_back(line);
        lineNumbers_.push_back(reader.GetLineNumber());
    }
}

size_t SkyTextFile::Line() const
{
    // The current line is the one NextLine last consumed, at next_ - 1; after two calls that is
    // lineNumbers_[1].
    const size_t at = ranOut_ ? lineNumbers_.size() : next_;
    if (at == 0)
        return 0;
    return static_cast<size_t>(std::max<int32_t>(lineNumbers_[at - 1], 0));
}

void SkyTextFile::Refuse(const std::string& reason) const
{
    if (!path_.empty())
        RefuseFileAtLine(files_, path_, reason, Line());
}

void SkyTextFile::NextLine()
{
    values_.clear();
    if (next_ >= lines_.size()) {
        ranOut_ = true;
        return;
    }
    CPTokenizer tokens(lines_[next_++], " ", true);
    std::string token;
    if (!tokens.NextToken(token)) // the label
        return;
    while (tokens.NextToken(token))
        values_.push_back(token);
}

int32_t SkyTextFile::Int(size_t value) const
{
    if (value >= values_.size())
        return 0;
    // As atoi, but a number past the int32 range saturates.
    const long long v = std::strtoll(values_[value].c_str(), nullptr, 10);
    // For example "3000000000" gives INT32_MAX; text with no leading number gives 0.
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

float SkyTextFile::Real(size_t value) const
{
    if (value >= values_.size())
        return 0.0f;
    const double v = std::strtod(values_[value].c_str(), nullptr);
    // A value beyond float range, such as 1e39, becomes infinity instead of an out-of-range
    // conversion to float.
    if (v > FLT_MAX)
        return INFINITY;
    if (v < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(v);
}

const std::string& SkyTextFile::Name(size_t value) const
{
    return value < values_.size() ? values_[value] : kNoName;
}
