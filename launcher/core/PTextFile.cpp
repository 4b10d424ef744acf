/*
 * Turns a text buffer into logical lines and a string into tokens. CPTextFile keeps a read
 * position and a block-comment flag across calls, so lines must be read in order. CPTokenizer
 * works on its own trimmed copy of the text and gives one token per call, and SplitTokens drains
 * it.
 */
#include "PTextFile.h"

#include "PStringUtil.h"

#include <cstring>

void TextStop::Note(const std::string& reason, int32_t at)
{
    if (!whole)
        return;
    whole = false;
    why = reason;
    line = at;
}

// A null buffer reads as empty, whatever length is given.
CPTextFile::CPTextFile(const char* text, size_t length) : text_(text), length_(text ? length : 0) {}

CPTextFile::~CPTextFile() = default;

bool CPTextFile::ReadLine()
{
    line_.clear();
    for (;;) {
        // Collect up to a line feed (counted) or a zero byte (not counted);
        // carriage returns are kept and trimmed later.
        const char* start = text_ + pos_;
        // This is set on every pass, so after skipped blank or comment lines it names the line
        // that the returned text came from.
        lineNumber_ = lineFeeds_ + 1;
        const size_t left = length_ - pos_;
        size_t n = 0;
        while (n < left && start[n] != '\n' && start[n] != '\0')
            ++n;
        line_.append(start, n);
        pos_ += n;
        // The terminator is stepped over, but only a line feed counts, so text split by zero bytes
        // shares one line number.
        if (pos_ < length_) {
            if (text_[pos_] == '\n')
                ++lineFeeds_;
            ++pos_;
        }

        if (line_.find("//") != std::string::npos)
            line_.clear();
        if (line_.find("/*") != std::string::npos)
            inComment_ = true;
        if (line_.find("*/") != std::string::npos) {
            inComment_ = false;
            line_.clear();
        }
        if (inComment_)
            line_.clear();
        Trim(line_);

        // Empty lines are skipped until the text runs out; at the end the result may still be
        // empty.
        if (!line_.empty() || pos_ >= length_)
            break;
    }

    // "[]" becomes an empty header of kind 0, for which ReadLine returns false.
    if (line_.size() >= 2 && line_.front() == '[' && line_.back() == ']') {
        line_ = line_.substr(1, line_.size() - 2);
        lineKind_ = 0;
    } else {
        lineKind_ = 1;
    }
    return !line_.empty();
}

bool CPTextFile::GetLine(std::string& out)
{
    const bool result = ReadLine();
    out = line_;
    return result;
}

CPTokenizer::CPTokenizer(const std::string& text, const std::string& delimiter, bool quotes)
    : text_(text), delimiter_(delimiter), quotes_(quotes)
{
    Trim(text_);
}

CPTokenizer::~CPTokenizer() = default;

bool CPTokenizer::NextToken(std::string& out)
{
    out.clear();
    if (text_.empty() || pos_ >= text_.size())
        return false;

    bool inQuotes = false;
    size_t matched = 0; // delimiter characters matched so far, held back
    while (pos_ < text_.size()) {
        const char c = text_[pos_++];
        if (c == '"' && quotes_) {
            if (matched != 0) { // a broken partial delimiter belongs to the token
                out.append(delimiter_, 0, matched);
                matched = 0;
            }
            if (!inQuotes) {
                inQuotes = true;
            } else if (pos_ < text_.size() && text_[pos_] == '"') {
                out.push_back('"');
                ++pos_;
            } else {
                inQuotes = false;
            }
        } else if (inQuotes) {
            out.push_back(c);
        } else if (!delimiter_.empty() && c == delimiter_[matched]) {
            if (++matched == delimiter_.size()) {
                matched = 0;
                // Adjacent delimiters give an empty token. A delimiter at the very end gives none,
                // because the next call finds the text used up.
                break;
            }
        } else {
            if (matched != 0) {
                out.append(delimiter_, 0, matched);
                matched = 0;
            }
            out.push_back(c);
        }
    }
    // Characters held back when the text ends stay in the token.
    out.append(delimiter_, 0, matched);

    if (out != " ")
        Trim(out);
    return true;
}

std::vector<std::string> SplitTokens(const std::string& text, const std::string& delimiter, bool quotes)
{
    std::vector<std::string> out;
    CPTokenizer tokenizer(text, delimiter, quotes);
    std::string token;
    while (tokenizer.NextToken(token))
        out.push_back(token);
    return out;
}
