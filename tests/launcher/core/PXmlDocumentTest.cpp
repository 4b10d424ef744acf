/*
 * Tests loading XML descriptions through the launcher's file context, from loose files and from
 * registered packs, addressed by backslash paths in any letter case. A load that fails sets the
 * document's error state and files exactly one refusal naming the path and, when the file parses
 * badly, the parser's line. Elements nested deeper than kMaxXmlDepth are refused, and a reload
 * replaces the tree. Each test runs in the DataFolderTest scratch folder with process state of its
 * own.
 */
#include "PXmlDocument.h"
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PResourceTestUtil.h"

#include <string>

namespace {

using XmlDocumentTest = DataFolderTest;

TEST_F(XmlDocumentTest, LoadsLooseAndPackedDescriptions)
{
    WriteFile("data/descriptions/loose.xml", "<object name=\"crate\">\r\n  <part/>\r\n</object>\r\n");
    MakePack("desc.pak", {{"data\\descriptions\\packed.xml", "<car speed=\"3\"/>"}});

    ResourceXmlDocument loose;
    ASSERT_TRUE(loose.LoadFile(ProcessContext().files, "Data\\Descriptions\\Loose.xml")) << loose.ErrorDesc();
    // Value() holds the name exactly as passed to LoadFile, not the resolved host path.
    EXPECT_STREQ(loose.Value(), "Data\\Descriptions\\Loose.xml");
    ASSERT_NE(loose.RootElement(), nullptr);
    EXPECT_STREQ(loose.RootElement()->Attribute("name"), "crate");

    TiXmlDocument packed; // the free function serves a plain document too
    ASSERT_TRUE(LoadXmlDocument(ProcessContext().files, packed, "DATA\\Descriptions\\Packed.XML"));
    ASSERT_NE(packed.RootElement(), nullptr);
    EXPECT_STREQ(packed.RootElement()->Value(), "car");
}

TEST_F(XmlDocumentTest, MissingEmptyAndBrokenFiles)
{
    ResourceXmlDocument doc;
    EXPECT_FALSE(doc.LoadFile(ProcessContext().files, "data\\descriptions\\none.xml"));
    EXPECT_TRUE(doc.Error());
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
    EXPECT_STREQ(doc.ErrorDesc(), "Failed to open file");

    // An empty file fails to load yet, as the next check shows, clears any earlier error and sets
    // none.
    WriteFile("data/empty.xml", std::string());
    EXPECT_FALSE(doc.LoadFile(ProcessContext().files, "data\\empty.xml"));
    EXPECT_FALSE(doc.Error()); // the earlier error is gone, and none is set

    WriteFile("data/broken.xml", "<a><b></a>");
    EXPECT_FALSE(doc.LoadFile(ProcessContext().files, "data\\broken.xml"));
    EXPECT_TRUE(doc.Error());
    EXPECT_NE(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

// A description that does not parse is named once, at the line of the
// parser's error (counted from 1); an empty one as a whole.
TEST_F(XmlDocumentTest, ABrokenDescriptionIsNamedAtItsLine)
{
    const struct {
        const char* file;
        std::string text;
        const char* where;
    } cases[] = {
        {"first.xml", "<a><b></a>", "line 1"},
        {"third.xml", "<a>\n  <b/>\n  <c></a>\n<d/>\n", "line 3"},
        {"crlf.xml", "<a>\r\n<b/>\r\n<c x=\"1></c>\r\n</a>\r\n", "line 3"},
        {"empty.xml", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Refusals pile up in the shared file context, so they are cleared each round for the
        // count of one to be this file's alone.
        ClearFileRefusals(ProcessContext().files);
        WriteFile(std::string("data/") + c.file, c.text);
        ResourceXmlDocument doc;
        EXPECT_FALSE(doc.LoadFile(ProcessContext().files, std::string("data\\") + c.file));
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
        EXPECT_EQ(FileRefusals(ProcessContext().files)[0].path, std::string("data\\") + c.file);
        EXPECT_EQ(FileRefusals(ProcessContext().files)[0].where, c.where);
        EXPECT_EQ(FileRefusals(ProcessContext().files)[0].reason,
                  *c.where ? doc.ErrorDesc() : "an empty file");
    }
}

// depth elements, one a line, each inside the one before; between each
// opening tag and the next, what `between` says.
std::string Nested(size_t depth, const std::string& between = "")
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<e n=\"" + std::to_string(i) + "\">" + between + "\n";
    for (size_t i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

TEST_F(XmlDocumentTest, ElementsNestedTooDeepAreRefusedAtTheirLine)
{
    // The tag-like text inside a comment, a processing instruction, CDATA and an attribute value,
    // and the empty elements f and g, sit at the deepest level, yet that case must load, so none
    // of them may push the depth over.
    const std::string quiet = "<!-- <a><b> --><?pi <c>?><![CDATA[<d><e>]]><f x=\"/>\"/><g/>";
    const struct {
        const char* file;
        std::string text;
        const char* where; // "" when it loads
    } cases[] = {
        {"deepest.xml", Nested(kMaxXmlDepth), ""},
        {"quiet.xml", Nested(kMaxXmlDepth, quiet), ""},
        {"closed.xml", Nested(kMaxXmlDepth) + Nested(kMaxXmlDepth), ""},
        {"deeper.xml", Nested(kMaxXmlDepth + 1), "line 257"},
        {"car.xml", Nested(100000), "line 257"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ClearFileRefusals(ProcessContext().files);
        WriteFile(std::string("data/") + c.file, c.text);
        ResourceXmlDocument doc;
        // An empty expected line marks a case that must load.
        const bool loads = *c.where == 0;
        EXPECT_EQ(doc.LoadFile(ProcessContext().files, std::string("data\\") + c.file), loads)
            << doc.ErrorDesc();
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), loads ? 0u : 1u);
        if (!loads) {
            EXPECT_EQ(FileRefusals(ProcessContext().files)[0].where, c.where);
            EXPECT_EQ(FileRefusals(ProcessContext().files)[0].reason, "elements nested deeper than 256");
            EXPECT_TRUE(doc.Error());
            // A refused document keeps no partial tree.
            EXPECT_EQ(doc.RootElement(), nullptr);
        }
    }
}

TEST_F(XmlDocumentTest, ReloadReplacesTheTreeAndStopsAtAZeroByte)
{
    WriteFile("a.xml", "<first/>");
    // The 18 bytes are "<second/>", a zero byte and "<garbage"; loading must stop at the zero
    // byte.
    WriteFile("b.xml", std::string("<second/>\0<garbage", 18));
    // The name given here is the one LoadFile uses when called without a name.
    ResourceXmlDocument doc("a.xml");
    ASSERT_TRUE(doc.LoadFile(ProcessContext().files));
    ASSERT_TRUE(doc.LoadFile(ProcessContext().files, "b.xml")) << doc.ErrorDesc();
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_STREQ(doc.RootElement()->Value(), "second");
    // Neither the first file's tree nor the bytes past the zero remain as a sibling.
    EXPECT_EQ(doc.RootElement()->NextSibling(), nullptr);
}

} // namespace
