// Transfer functions of s as the Laplace elements read them: evaluated at a
// complex frequency (eval_c), or read as a ratio of real polynomials in s
// times a pure delay exp(-s*T) (rational), with the polynomial helpers the
// reading and the realisation share.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::laplace {

using Cx = std::complex<double>;
// Coefficients in ascending powers of s.
using Poly = std::vector<double>;

// The value of the expression at s, or the text of the first failure met
// (operands left to right, call arguments before the call). Infinities and
// NaN are not checked here.
ostrel::Expected<Cx, std::string> eval_c(const ostrel_expr::Expr& expr, Cx s);

// num/den · exp(-s·delay); the delay may come out negative.
struct Rational {
    Poly num;
    Poly den;
    double delay = 0.0;
    bool operator==(const Rational&) const = default;
};

// None when the expression has no such form.
std::optional<Rational> rational(const ostrel_expr::Expr& expr);

Poly pmul(const Poly& a, const Poly& b);
// a + k·b, coefficient by coefficient.
Poly padd(const Poly& a, const Poly& b, double k);
// Drops vanishing highest coefficients; never the constant one.
Poly trim(Poly p);

}  // namespace ostrel_sim::devices::laplace
