#pragma once
// Files a reader refused as damaged or unusable. Each file is named once (the
// first refusal of its path counts), with the reason and where in the file
// the reader stopped ("line 3", "byte 120"), on standard error at once and
// in a list that the start-up program's report reads. The reader's caller
// still gets its usual failure result.
#include <cstddef>
#include <string>
#include <vector>

struct FileRefusal {
    std::string path;   // the engine path as the reader was given it
    std::string reason; // what was wrong
    std::string where;  // "line N", "byte N", or empty for the whole file
};

// Names the refused file unless its path (case-insensitive) was named before.
void RefuseFile(const std::string& path, const std::string& reason, const std::string& where = {});
// The same with a byte offset as where.
void RefuseFileAt(const std::string& path, const std::string& reason, size_t byteOffset);
// The same from a parse error: "line N: what" names line N, any other text
// the whole file.
void RefuseFileWithError(const std::string& path, const std::string& error);

// Every file named so far, in order.
const std::vector<FileRefusal>& FileRefusals();
void ClearFileRefusals();
// One line of text: "<path>: <reason> (<where>)".
std::string DescribeRefusal(const FileRefusal& refusal);
