// String builder: capacities, formatting limits, substitutions, the find
// family and both tokenizers.
#include <gtest/gtest.h>
#include "Core/String/StringBuilder.h"

using namespace Oryol;

TEST(StringBuilderTest, Capacities) {
    StringBuilder a;
    EXPECT_STREQ(a.CStr(), "");
    a.Append('x');
    // One character already gets the minimum of 128, while 200 characters appended to an empty
    // builder get exactly 201, the text plus its terminator.
    EXPECT_EQ(a.Capacity(), 128);
    std::string twoHundred(200, 'y');
    StringBuilder b;
    b.Append(twoHundred.c_str());
    EXPECT_EQ(b.Capacity(), 201);
    EXPECT_EQ(b.Length(), 200);
    b.Append('z');  // 200 + 2 is not below 201: grows by 128
    EXPECT_EQ(b.Capacity(), 329);
    b.Clear();
    // Clear resets the length and keeps the buffer for reuse.
    EXPECT_EQ(b.Capacity(), 329);
    EXPECT_EQ(b.Length(), 0);
}

TEST(StringBuilderTest, AppendFormatLimits) {
    StringBuilder b("ab");
    // The limit counts the terminator and must stay above it: six characters need 7, which is
    // below 8, while seven need 8 and are refused.
    EXPECT_TRUE(b.AppendFormat(8, "%s", "123456"));
    EXPECT_STREQ(b.CStr(), "ab123456");
    EXPECT_FALSE(b.AppendFormat(8, "%s", "1234567"));
    // A refused append leaves the earlier text as it was.
    EXPECT_STREQ(b.CStr(), "ab123456");
    EXPECT_TRUE(b.Format(16, "%d-%d", 1, 2));
    EXPECT_STREQ(b.CStr(), "1-2");
    // A refused Format, unlike a refused AppendFormat, loses the old text: "1-2" is gone and the
    // builder is empty.
    EXPECT_FALSE(b.Format(4, "%s", "long"));
    EXPECT_EQ(b.Length(), 0);
}

TEST(StringBuilderTest, Substitutions) {
    StringBuilder b("a b c");
    EXPECT_EQ(b.SubstituteAll(" ", "\n"), 2);
    EXPECT_STREQ(b.CStr(), "a\nb\nc");

    // a substitution that contains the match does not loop
    StringBuilder c("a.b.c");
    EXPECT_EQ(c.SubstituteAll(".", "..."), 2);
    EXPECT_STREQ(c.CStr(), "a...b...c");
    StringBuilder d("xx");
    // The scan goes on behind the inserted text, so the x inside each "yxy" is not matched again
    // and the count stays 2.
    EXPECT_EQ(d.SubstituteAll("x", "yxy"), 2);
    EXPECT_STREQ(d.CStr(), "yxyyxy");

    // growing substitutions that move the buffer
    StringBuilder e("$$$$$$$$$$");
    std::string big(100, 'q');
    // Each of the ten matches adds 99 characters, taking the length from 10 to 1000, well past the
    // first 128 bytes.
    EXPECT_EQ(e.SubstituteAll("$", big.c_str()), 10);
    EXPECT_EQ(e.Length(), 1000);

    StringBuilder f("one two two");
    EXPECT_TRUE(f.SubstituteFirst("two", "2"));
    EXPECT_STREQ(f.CStr(), "one 2 two");
    EXPECT_FALSE(f.SubstituteFirst("three", "3"));
    // The end index is exclusive: 0 to 3 covers "one".
    f.SubstituteRange(0, 3, "1");
    EXPECT_STREQ(f.CStr(), "1 2 two");
    // Index 4 is the start of "two" in "1 2 two", and EndOfString extends the range to the end of
    // the text.
    f.SubstituteRange(4, EndOfString, "zwei");
    EXPECT_STREQ(f.CStr(), "1 2 zwei");

    StringBuilder empty;
    EXPECT_EQ(empty.SubstituteAll("a", "b"), 0);
}

TEST(StringBuilderTest, FindFamily) {
    StringBuilder b("abxdx");
    EXPECT_EQ(b.FindLastOf(2, EndOfString, "x"), 2);
    EXPECT_EQ(b.FindFirstOf(0, EndOfString, "dx"), 2);
    // The first match sits at index 2, which the exclusive end 2 leaves out, so the result is
    // EndOfString.
    EXPECT_EQ(b.FindFirstOf(0, 2, "dx"), EndOfString);
    EXPECT_EQ(b.FindFirstNotOf(0, EndOfString, "ab"), 2);
    EXPECT_EQ(b.FindLastNotOf(0, EndOfString, "x"), 3);
    EXPECT_EQ(b.FindFirstOf(0, EndOfString, "q"), EndOfString);
    EXPECT_EQ(b.FindSubString(0, EndOfString, "dx"), 3);
    // The range holds just "abx"; a match that begins at 3 is outside it.
    EXPECT_EQ(b.FindSubString(0, 3, "dx"), EndOfString);
    EXPECT_TRUE(b.Contains("xd"));
    EXPECT_FALSE(b.Contains("yy"));
    EXPECT_EQ(StringBuilder::FindFirstOf("hello world", 0, EndOfString, " "), 5);
    EXPECT_EQ(StringBuilder::FindLastOf("a/b/c", 0, EndOfString, "/"), 3);
    EXPECT_TRUE(StringBuilder::Contains("needle in hay", "in"));
    StringBuilder empty;
    EXPECT_EQ(empty.FindSubString(0, EndOfString, "x"), EndOfString);
    EXPECT_FALSE(empty.Contains("x"));
    // Index 5 equals the length of "abxdx" and is no valid start, so the call asserts instead of
    // returning EndOfString.
    EXPECT_DEATH(b.FindFirstOf(5, EndOfString, "x"), "startIndex < this->size");
}

TEST(StringBuilderTest, TokenizeConsumesContent) {
    StringBuilder b("  GL_ARB_one GL_ARB_two\nGL_EXT_three ");
    Array<String> tokens;
    // Runs of delimiters, also at both ends, give no empty tokens.
    EXPECT_EQ(b.Tokenize(" \n", tokens), 3);
    EXPECT_STREQ(tokens[0].CStr(), "GL_ARB_one");
    EXPECT_STREQ(tokens[2].CStr(), "GL_EXT_three");
    // The builder is empty afterwards, so a caller who still needs the text must copy it first.
    EXPECT_EQ(b.Length(), 0);
}

TEST(StringBuilderTest, FenceTokenizer) {
    struct Case { const char* text; std::vector<std::string> tokens; };
    // Delimiters inside a fence belong to the token, and an empty fenced pair gives an empty
    // token. A fence that is never closed is dropped and the rest splits as usual: "open x becomes
    // open and x.
    const Case cases[] = {
        {"a, \"b c\",d", {"a", "b c", "d"}},
        {"\"\",x", {"", "x"}},
        {"  one  two  ", {"one", "two"}},
        {"\"open x", {"open", "x"}},
        {"", {}},
        {"\"a,b\"", {"a,b"}},
    };
    for (const Case& c : cases) {
        StringBuilder b(c.text);
        Array<String> tokens;
        // Would turn up at index 0 if Tokenize added to the array instead of replacing its
        // content.
        tokens.Add(String("stale"));
        const int n = b.Tokenize(" ,", '"', tokens);
        // Stops the test on a wrong count, because the loop below indexes both arrays up to n.
        ASSERT_EQ(n, int(c.tokens.size())) << c.text;
        for (int i = 0; i < n; i++) EXPECT_STREQ(tokens[i].CStr(), c.tokens[i].c_str()) << c.text;
        EXPECT_EQ(b.Length(), 0);
    }
}

TEST(StringBuilderTest, JoinAndCharacterAccess) {
    StringBuilder b("keep");
    // Joining no elements adds no delimiter either.
    b.Append(',', Array<String>());
    EXPECT_STREQ(b.CStr(), "keep");
    b.Set(',', {"a", "b", "c"});
    EXPECT_STREQ(b.CStr(), "a,b,c");
    EXPECT_STREQ(b.GetString().CStr(), "a,b,c");
    // Index 2 is the "b" of "a,b,c".
    EXPECT_STREQ(b.GetSubString(2, EndOfString).CStr(), "b,c");
    EXPECT_EQ(b.At(1), ',');
    EXPECT_EQ(b.Back(), 'c');
    EXPECT_EQ(b.PopBack(), 'c');
    // PopBack left "a,b,", and truncating keeps the first character.
    b.Truncate(1);
    EXPECT_STREQ(b.CStr(), "a");
    b.Append(String());
    EXPECT_STREQ(b.CStr(), "a");
    // The builder does not accept its own buffer as the source of an append.
    EXPECT_DEATH(b.Append(b.CStr()), "ptr &&");
    StringBuilder none;
    EXPECT_EQ(none.GetString().Length(), 0);
    EXPECT_DEATH(none.PopBack(), "this->size > 0");
}
