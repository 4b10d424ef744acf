#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a text buffer as logical lines: comments ("//" and "/* ... */") and
// blank lines dropped, white space trimmed, "[section]" headers recognised.
// The buffer is not copied and must outlive the reader.
class CPTextFile {
  public:
    CPTextFile(const char* text, size_t length);
    virtual ~CPTextFile();

    // Reads the next logical line; true when it is not empty.
    bool ReadLine();
    // ReadLine, then copies the line into `out`.
    bool GetLine(std::string& out);
    // 0 when the last line read was a section header (brackets removed), 1 otherwise.
    int32_t GetLineKind() const { return lineKind_; }
    const std::string& GetCurrentLine() const { return line_; }
    int32_t GetLineFeedCount() const { return lineFeeds_; }
    // The number (from 1) of the text line on which the last line read ends:
    // where a reader that refuses that line stopped.
    int32_t GetLineNumber() const { return lineNumber_; }

  private:
    const char* text_;
    size_t length_;
    size_t pos_ = 0;
    std::string line_;
    int32_t lineFeeds_ = 0;
    int32_t lineNumber_ = 0;
    bool inComment_ = false;
    int32_t lineKind_ = 0;
};

// Where a text reader first found its text damaged, and why: the line (from
// 1) the fault is on, or 0 for the text as a whole. A reader may go on past
// it; the first finding is the one kept. Whoever knows the file's path names
// it from here (RefuseFileWhereStopped).
struct TextStop {
    bool whole = true; // nothing found
    std::string why;
    int32_t line = 0;
    void Note(const std::string& reason, int32_t at);
};

// Splits a string into tokens at a delimiter (matched as a whole sequence of
// characters), optionally grouping with double quotes. Every token is trimmed,
// except a token that is exactly one blank.
class CPTokenizer {
  public:
    CPTokenizer(const std::string& text, const std::string& delimiter, bool quotes);
    virtual ~CPTokenizer();

    // The next token into `out`; false only when the text is empty or used up.
    bool NextToken(std::string& out);

  private:
    std::string text_;
    std::string delimiter_;
    bool quotes_;
    size_t pos_ = 0;
};

// Every token of a text, as CPTokenizer gives them.
std::vector<std::string> SplitTokens(const std::string& text, const std::string& delimiter,
                                     bool quotes = true);
