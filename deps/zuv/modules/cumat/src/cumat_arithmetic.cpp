// Pixel-wise add, subtract and multiply.

#include "cumat/cumat.h"
#include "cumat/private/dispatch.h"
#include "cumat/private/log.h"

namespace zuv {

namespace {

// The row pitch is left out on purpose of the comparison: matrices of equal shape may differ in
// step, and each call passes every matrix's own.
bool SameShape(const CUMatImpl& a, const CUMatImpl& b) {
  return a.type == b.type && a.cols == b.cols && a.rows == b.rows;
}

// dst must already be allocated with the operands' type and size; it is never created or reshaped
// here. op is 0 for add, 1 for subtract and 2 for multiply.
void Arith3(int op, const char* reporter, const CUMat& a, const CUMat& b, CUMat& dst) {
  // The empty tests must stay in front, as the shape tests dereference impl().
  if (a.empty() || b.empty() || dst.empty() || !SameShape(*a.impl(), *b.impl()) ||
      !SameShape(*dst.impl(), *a.impl())) {
    CUMAT_ERROR(reporter) << "data type/dimension not matching";
    return;
  }
  const dispatch::Arith choice = dispatch::PickArith(op, a.type(), false);
  if (!choice.call) {
    CUMAT_ERROR(reporter) << "unknown data type";
    return;
  }
  // The primitive's subtraction takes the subtrahend first.
  const CUMat& first = op == 1 ? b : a;
  // For a = 10 and b = 3, subtraction passes 3 first and 10 second, giving 10 - 3 = 7. The other
  // two operations do not depend on the order.
  const CUMat& second = op == 1 ? a : b;
  choice.call(first.data(), static_cast<int>(first.step()), second.data(), static_cast<int>(second.step()),
              dst.data(), static_cast<int>(dst.step()), npp::NppiSize{a.cols(), a.rows()});
}

void ArithInPlace(int op, const char* reporter, CUMat& self, const CUMat& o) {
  if (self.empty() || o.empty() || !SameShape(*self.impl(), *o.impl())) {
    CUMAT_ERROR(reporter) << "data type/dimension not matching ";
    return;
  }
  const dispatch::Arith choice = dispatch::PickArith(op, self.type(), true);
  if (!choice.call) {
    CUMAT_ERROR(reporter) << "unknown data type";
    return;
  }
  // o goes first for every operation, so subtraction yields self - o without a swap. self is both
  // second operand and destination, so its old pixels are lost.
  choice.call(o.data(), static_cast<int>(o.step()), self.data(), static_cast<int>(self.step()), self.data(),
              static_cast<int>(self.step()), npp::NppiSize{self.cols(), self.rows()});
}

}  // namespace

void add(const CUMat& a, const CUMat& b, CUMat& dst) { Arith3(0, "zuv::add", a, b, dst); }
void subtract(const CUMat& a, const CUMat& b, CUMat& dst) { Arith3(1, "zuv::subtract", a, b, dst); }
void multiply(const CUMat& a, const CUMat& b, CUMat& dst) { Arith3(2, "zuv::multiply", a, b, dst); }

CUMat& CUMat::add(const CUMat& o) {
  ArithInPlace(0, "zuv::CUMatImpl::add", *this, o);
  return *this;
}
CUMat& CUMat::subtract(const CUMat& o) {
  ArithInPlace(1, "zuv::CUMatImpl::subtract", *this, o);
  return *this;
}
CUMat& CUMat::mul(const CUMat& o) {
  ArithInPlace(2, "zuv::CUMatImpl::mul", *this, o);
  return *this;
}

}  // namespace zuv
