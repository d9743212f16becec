/*
 * Pins down when buffer references share a block, copy it or take it over, by comparing Data()
 * pointers as well as contents. Read-only references made from one another share a block and count
 * its users, while a writable reference ends up with a block of its own. The external-memory test
 * counts deleter calls to show when caller-supplied storage is let go, and the last test follows
 * the block through changes of size.
 */
#include "jobweaver/BufferRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// An empty reference has a null Data(), which must not reach the std::string constructor, so it
// maps to an empty string.
std::string Bytes(const knife::BufferRef& ref) {
  return ref.Data() ? std::string(reinterpret_cast<const char*>(ref.Data()), ref.Size()) : std::string();
}

TEST(BufferRef, EmptyReferences) {
  knife::ReadOnlyBufferRef r;
  knife::WritableBufferRef w;
  EXPECT_EQ(r.Data(), nullptr);
  EXPECT_EQ(r.Size(), 0);
  EXPECT_FALSE(r.IsWritable());
  EXPECT_EQ(w.Data(), nullptr);
  EXPECT_EQ(w.Size(), 0);
  EXPECT_TRUE(w.IsWritable());
  knife::ReadOnlyBufferRef fromEmpty(std::move(w));
  EXPECT_EQ(fromEmpty.Size(), 0);
}

TEST(BufferRef, ShareCopyAndMove) {
  knife::WritableBufferRef w("abcd", 4);
  knife::ReadOnlyBufferRef copy(w);  // copies: the writer keeps its block
  EXPECT_NE(copy.Data(), w.Data());
  w.Data()[0] = 'X';
  EXPECT_EQ(Bytes(copy), "abcd");
  EXPECT_EQ(Bytes(w), "Xbcd");

  knife::ReadOnlyBufferRef shared(copy);
  knife::ReadOnlyBufferRef assigned;
  assigned = static_cast<const knife::BufferRef&>(copy);
  EXPECT_EQ(shared.Data(), copy.Data());
  EXPECT_EQ(assigned.Data(), copy.Data());
  // The three holders are copy, shared and assigned; w is not counted because copy was given its
  // own block.
  EXPECT_EQ(copy.UseCount(), 3);

  const uint8_t* block = w.Data();
  knife::ReadOnlyBufferRef taken(std::move(w));  // takes the block, no copy
  EXPECT_EQ(taken.Data(), block);
  EXPECT_EQ(w.Data(), nullptr);
  EXPECT_EQ(w.Size(), 0);

  knife::WritableBufferRef fromShared;
  // Three references hold this block, so the writer cannot take it without exposing the others to
  // its writes. It gets fresh bytes, and the count falls from 3 to 2.
  fromShared = std::move(static_cast<knife::BufferRef&>(shared));  // copies and drops the reference
  EXPECT_NE(fromShared.Data(), copy.Data());
  EXPECT_EQ(Bytes(fromShared), "abcd");
  EXPECT_EQ(shared.Data(), nullptr);
  EXPECT_EQ(copy.UseCount(), 2);

  knife::WritableBufferRef other(fromShared);  // always a copy
  EXPECT_NE(other.Data(), fromShared.Data());
  const uint8_t* owned = other.Data();
  knife::WritableBufferRef movedInto(8);
  // A writable source is the sole owner, so even through the base type its block changes hands and
  // the 8-byte one is replaced.
  movedInto = std::move(static_cast<knife::BufferRef&>(other));
  EXPECT_EQ(movedInto.Data(), owned);
  EXPECT_EQ(other.Data(), nullptr);
}

TEST(BufferRef, ExternalMemoryDeleterRunsOnceAtLastReference) {
  static uint8_t storage[16];
  int deletes = 0;
  {
    knife::ReadOnlyBufferRef a(storage, 16, [&](uint8_t* p) {
      EXPECT_EQ(p, storage);
      ++deletes;
    });
    {
      // b and c end in the inner scope while a still holds the storage, so the count must still be
      // 0 after it.
      knife::ReadOnlyBufferRef b(a);
      knife::ReadOnlyBufferRef c;
      c = b;
      EXPECT_EQ(c.Data(), storage);
    }
    EXPECT_EQ(deletes, 0);
  }
  EXPECT_EQ(deletes, 1);

  deletes = 0;
  {
    knife::WritableBufferRef w(storage, 16, [&](uint8_t*) { ++deletes; });
    knife::ReadOnlyBufferRef r(std::move(w));  // the block moves, no deleter yet
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(r.Data(), storage);
  }
  EXPECT_EQ(deletes, 1);

  deletes = 0;
  {
    knife::WritableBufferRef w(storage, 16, [&](uint8_t*) { ++deletes; });
    w.Assign("0123456789abcdef", 16);  // same size: in place, into the external memory
    EXPECT_EQ(w.Data(), storage);
    EXPECT_EQ(deletes, 0);
    w.Resize(4);  // another size: external memory released, own block
    EXPECT_EQ(deletes, 1);
    EXPECT_NE(w.Data(), storage);
    EXPECT_EQ(w.Size(), 4);
  }
  EXPECT_EQ(deletes, 1);
  // The bytes written in place are still there, so Resize(4) left the external memory untouched
  // when it let go of it.
  EXPECT_EQ(std::memcmp(storage, "0123456789abcdef", 16), 0);
}

TEST(BufferRef, AssignResizeClear) {
  knife::WritableBufferRef w;
  w.Assign("hello", 5);
  EXPECT_EQ(Bytes(w), "hello");
  const uint8_t* block = w.Data();
  // Equal length, so the block is reused; the two-byte Assign below changes the size, and only its
  // contents are checked.
  w.Assign("HELLO", 5);
  EXPECT_EQ(w.Data(), block);
  EXPECT_EQ(Bytes(w), "HELLO");
  w.Assign("hi", 2);
  EXPECT_EQ(Bytes(w), "hi");

  w.Resize(2);  // same size keeps the bytes
  EXPECT_EQ(Bytes(w), "hi");
  w.Resize(10);
  EXPECT_EQ(w.Size(), 10);
  w.Resize(0);
  EXPECT_EQ(w.Size(), 0);
  EXPECT_EQ(w.Data(), nullptr);
  w.Resize(3);
  EXPECT_EQ(w.Size(), 3);
  w.Clear();
  EXPECT_EQ(w.Size(), 0);
  EXPECT_EQ(w.Data(), nullptr);

  knife::WritableBufferRef none;
  none.Resize(6);
  EXPECT_EQ(none.Size(), 6);
}

}  // namespace
