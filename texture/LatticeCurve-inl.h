// The S-curve that blends neighbouring lattice corners without a kink:
// 3f^2 - 2f^3, computed as ((3 - 2f) f) f.
//
// No include guard, on purpose: Lattice.h includes it for the scalar noise,
// and the vector kernels include it again inside each instruction set's
// namespace, so that every path evaluates this one expression, compiled for
// its own instructions. V is a double or a vector of doubles; three is 3.0 in
// V, so that vectors need no conversion from a scalar here.
template <class V>
[[nodiscard]] constexpr V SCurve(V f, V three) noexcept {
    return ((three - (f + f)) * f) * f;
}
