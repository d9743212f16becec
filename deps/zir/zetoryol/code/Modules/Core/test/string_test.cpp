// Strings and string atoms: shared blocks, comparisons, atom interning
// across threads and the atom hash.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include "Core/String/String.h"
#include "Core/String/StringAtom.h"
#include "Core/String/stringAtomTable.h"

using namespace Oryol;

TEST(StringTest, EmptyFormsOwnNoBlock) {
    // The last form asks for three characters, but its text begins with a zero byte, which ends it
    // at length 0.
    const String forms[] = {String(), String(""), String((const char*)nullptr),
                            String("abc", 1, 1), String("\0bc", 0, 3)};
    for (const String& s : forms) {
        EXPECT_EQ(s.Length(), 0);
        EXPECT_STREQ(s.CStr(), "");
        // Zero means that there is no shared block at all; a block with one owner reads 1.
        EXPECT_EQ(s.RefCount(), 0);
        EXPECT_TRUE(s.IsEmpty());
        EXPECT_EQ(s.First(), 0);
        EXPECT_EQ(s.Last(), 0);
    }
}

TEST(StringTest, CopiesShareOneBlock) {
    String a("hello");
    EXPECT_EQ(a.RefCount(), 1);
    {
        String b(a);
        EXPECT_EQ(a.RefCount(), 2);
        EXPECT_EQ(b.RefCount(), 2);
        // Compares the pointers, not the text: both strings read the same memory.
        EXPECT_EQ(a.CStr(), b.CStr());
    }
    EXPECT_EQ(a.RefCount(), 1);
    String c(std::move(a));
    // The move hands over the block without raising its count, so the source is left with none and
    // c is the sole owner.
    EXPECT_EQ(a.RefCount(), 0);
    EXPECT_EQ(c.RefCount(), 1);
    // Self-assignment must not release the sole reference before taking it again, or the text
    // would be lost.
    c = c;
    EXPECT_EQ(c.RefCount(), 1);
    EXPECT_STREQ(c.CStr(), "hello");
    EXPECT_EQ(c.First(), 'h');
    EXPECT_EQ(c.Last(), 'o');
}

TEST(StringTest, Substrings) {
    // The end index is exclusive, so 1 to 4 gives three characters.
    EXPECT_STREQ(String("abcdef", 1, 4).CStr(), "bcd");
    EXPECT_STREQ(String("abcdef", 2, EndOfString).CStr(), "cdef");
    String s("abcdef");
    EXPECT_STREQ(String(s, 3, EndOfString).CStr(), "def");
    // a substring of itself keeps the source alive while copying
    s.Assign(s, 1, 3);
    EXPECT_STREQ(s.CStr(), "bc");
    // The string is now "bc" with length 2, so an end index of 5 asserts instead of being cut to
    // the length.
    EXPECT_DEATH(String(s, 1, 5), "endIndex <= rhs.Length");
}

TEST(StringTest, Comparisons) {
    String empty1, empty2, a("a"), b("b"), a2("a");
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_FALSE(empty1 == a);
    EXPECT_TRUE(empty1 < a);
    EXPECT_TRUE(a == a2);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= a2);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a == "a");
    EXPECT_TRUE("b" > a);
    // Strings and atoms compare by text, whichever stands on the left.
    EXPECT_TRUE(a != StringAtom("b"));
    EXPECT_TRUE(StringAtom("a") == a);
    // A String asserts on a null pointer, whereas a StringAtom compares with null as it does with
    // an empty text.
    EXPECT_DEATH((void)(a == (const char*)nullptr), "0 != s1");
}

TEST(StringAtomTest, HashVectors) {
    EXPECT_EQ(uint32_t(_priv::stringAtomTable::HashForString("a")), 0xCA2E9442u);
    EXPECT_EQ(uint32_t(_priv::stringAtomTable::HashForString("abc")), 0xED131F5Bu);
    // A byte above 127 is negative where char is signed, so this vector fixes how such bytes enter
    // the hash.
    const char high[] = {char(0xE9), 0};
    EXPECT_EQ(uint32_t(_priv::stringAtomTable::HashForString(high)), 0x409848FFu);
    // An atom carries the same hash that the table computes for its text.
    EXPECT_EQ(uint32_t(StringAtom("abc").Hash()), 0xED131F5Bu);
}

TEST(StringAtomTest, InterningWithinOneThread) {
    StringAtom a("texture0"), b(String("texture0")), c("texture1"), empty;
    // Equal texts on one thread share one record, whether they come from a C string or a String.
    EXPECT_EQ(a.Header(), b.Header());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(empty == "");
    EXPECT_TRUE(empty == (const char*)nullptr);
    EXPECT_FALSE(a == (const char*)nullptr);
    EXPECT_TRUE(a == "texture0");
    EXPECT_TRUE(StringAtom("") == empty);
    EXPECT_TRUE(empty < a);
    // Two non-empty atoms are ordered by the addresses of their records, not by text, so
    // "texture0" need not sort before "texture1".
    EXPECT_EQ((a < c), (a.Header() < c.Header()));
    EXPECT_STREQ(a.AsString().CStr(), "texture0");
    EXPECT_EQ(a.Length(), 8);
}

TEST(StringAtomTest, AtomsAcrossThreads) {
    StringAtom mine("abc");
    // Plain variables suffice here, because the main thread reads them after join.
    const void* copyHeader = nullptr;
    const void* ownHeader = nullptr;
    bool equal = false;
    std::thread t([&] {
        StringAtom own("abc");
        // Copying an atom on another thread looks its text up among that thread's own records. It
        // finds the one made for own, hence the equal headers below.
        StringAtom copy(mine);
        equal = (own == mine);
        ownHeader = own.Header();
        copyHeader = copy.Header();
    });
    t.join();
    EXPECT_TRUE(equal);
    // Equality still holds across threads although the two records differ, so it can't rest on the
    // header alone.
    EXPECT_NE(ownHeader, mine.Header());
    EXPECT_EQ(copyHeader, ownHeader);
    // records outlive their thread
    StringAtom back;
    // The atom is made on t2, which has ended by the time its text is read again here.
    std::thread t2([&] { back = StringAtom("made elsewhere"); });
    t2.join();
    StringAtom here(back);
    EXPECT_STREQ(here.CStr(), "made elsewhere");
}

TEST(StringAtomTest, ManyAtomsSpanChunks) {
    std::thread t([] {
        std::vector<StringAtom> atoms;
        // All 3000 texts differ, so each needs its own record.
        for (int i = 0; i < 3000; i++) atoms.emplace_back(("name_" + std::to_string(i)).c_str());
        for (int i = 0; i < 3000; i++) {
            StringAtom again(("name_" + std::to_string(i)).c_str());
            // The early records are found at their old addresses after thousands of additions:
            // adding storage must not move them, since atoms point to them.
            ASSERT_EQ(again.Header(), atoms[i].Header());
        }
    });
    t.join();
}

TEST(StringAtomTest, LongestAtom) {
    // A record has to stay below the size of one chunk. 16358 characters still fit, and one more
    // makes the assertion fail.
    std::string longest(16358, 'x');
    StringAtom a(longest.c_str());
    EXPECT_EQ(a.Length(), 16358);
    std::string tooLong(16359, 'y');
    EXPECT_DEATH(StringAtom(tooLong.c_str()), "requiredSize < this->chunkSize");
}
