// The modal setup of a coupled line: sampled two-stage eigen decompositions,
// polynomial fits of the mode matrices, and three-pole kernels.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "cpl/cpl.hpp"
#include "ltra/txl.hpp"

namespace ostrel_sim::devices::cpl {

namespace {

// The two uses share one array: before matchp, entry k of a Poly is the sample at frequency[k],
// and after it entry k is the coefficient of the k-th power. With eight points and eight
// coefficients the polynomial passes through its samples instead of averaging them.
constexpr std::size_t NP = 8;  // sample points and polynomial coefficients
using Poly = std::array<double, NP>;
using Err = ostrel::Unexpected<std::string>;

// Scratch state for one setup. Each loop_zy call overwrites zy, sv, sv_1 and d, eval_si_si_1 then
// derives si_1 and si from them, and the store methods copy the results out before the next sample
// point replaces them. scaling_f stays 1 until eval_frequency has seen the unscaled modes.
struct Setup {
    std::size_t n = 0;
    Mat r{}, g{}, l{}, c{};
    Mat zy{}, sv{}, yroot{}, yroot_inv{}, sv_1{}, si{}, si_1{};
    std::array<double, MAX_N> d{}, taus{};
    std::array<double, NP> frequency{};
    double length = 0, scaling_f = 1, scaling_f2 = 1;
    std::vector<Poly> sisv_1_p, si_p, si_1_p, sv_1_p, w_p;

    void diag();
    void rotate(std::size_t p, std::size_t q);
    std::optional<std::string> loop_zy(double y);
    std::optional<std::string> eval_frequency();
    std::optional<std::string> eval_si_si_1(double y);
    void store(std::size_t k);
    void store_sisv_1(std::size_t k);
};

// Returns a fresh matrix, so the result may be assigned over either factor, as loop_zy does with
// yroot and zy.
Mat product(const Mat& a, const Mat& b, std::size_t n) {
    Mat t{};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < n; ++k) s += a[i][k] * b[k][j];
            t[i][j] = s;
        }
    return t;
}

// Row size as the pivot search compares it: whole 1e-7ths, saturated.
std::int64_t rank_of(double a) {
    // Magnitudes that differ by less than a 1e-7 step can tie, and the pivot search then keeps the
    // lower column: 0.12345671 and 0.12345678 both give 1234567. NaN and huge values are dealt
    // with before the cast, which is undefined for a value the integer cannot hold.
    const double v = std::trunc(std::fabs(a) * 1e7);
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

struct RowMax {
    std::size_t row = 0, col = 0;
    double v = 0;
};

// Jacobi eigenvalue iteration on the symmetric matrix in zy, of which only the upper triangle is
// read. It leaves the eigenvalues in d and the matching eigenvectors in the columns of sv, in no
// sorted order, and destroys zy.
void Setup::diag() {
    double lo = std::fabs(zy[0][0]), hi = lo;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) {
            const double a = std::fabs(zy[i][j]);
            if (a > hi)
                hi = a;
            else if (a < lo)
                lo = a;
        }
    // Brings the entries to the order of one, so that the fixed stopping threshold of 1e-8 works
    // for capacitances as well as for scaled products. The eigenvalues are divided by the same
    // factor at the end; the eigenvectors do not depend on it.
    const double factor = 2.0 / (lo + hi);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) zy[i][j] *= factor;
    sv = Mat{};
    for (std::size_t i = 0; i < n; ++i) sv[i][i] = 1.0;
    if (n > 1) {
        auto row_max = [&](std::size_t i) {
            std::size_t m = i + 1;
            std::int64_t best = rank_of(zy[i][m]);
            for (std::size_t j = i + 2; j < n; ++j)
                if (const std::int64_t v = rank_of(zy[i][j]); v > best) {
                    best = v;
                    m = j;
                }
            return RowMax{i, m, std::fabs(zy[i][m])};
        };
        // Sorted by v, largest first, so the front is the next entry to eliminate. The last row
        // has nothing right of its diagonal and therefore no place in the list.
        std::vector<RowMax> list;
        auto insert = [&](const RowMax& e) {
            auto it = std::find_if(list.begin(), list.end(), [&](const RowMax& o) { return o.v < e.v; });
            list.insert(it, e);
        };
        auto refresh = [&](std::size_t row) {
            list.erase(std::find_if(list.begin(), list.end(), [&](const RowMax& o) { return o.row == row; }));
            insert(row_max(row));
        };
        for (std::size_t i = 0; i + 1 < n; ++i) insert(row_max(i));
        std::size_t rotations = 0;
        while (list.front().v > 1e-8) {
            const std::size_t p = list.front().row, q = list.front().col;
            rotate(p, q);
            refresh(p);
            // Row n - 1 was never inserted, so refreshing it would erase the end iterator.
            if (q != n - 1) refresh(q);
            // The cap ends an iteration that does not settle, for instance on bad input; the
            // diagonal reached by then is used without an error.
            if (++rotations > 100000) break;
        }
    }
    for (std::size_t i = 0; i < n; ++i) d[i] = zy[i][i] / factor;
}

// One Jacobi rotation that turns zy[p][q] into zero; it needs p < q and a nonzero entry there, or
// ve can be zero. For a diagonal of 2 and 2 with entry 1, mu is 0, ve is 1, co is 0.7071 and si is
// -0.7071, which gives the new diagonal 3 and 1.
void Setup::rotate(std::size_t p, std::size_t q) {
    const double mu = (zy[p][p] - zy[q][q]) * 0.5, a = zy[p][q];
    const double ve = std::sqrt(mu * mu + a * a);
    const double co = std::sqrt((std::fabs(mu) + ve) / (2.0 * ve));
    // This si is the sine of the rotation and hides the member matrix of the same name.
    const double si = (std::signbit(mu) ? -1.0 : 1.0) * (-a) / (2.0 * ve * co);
    std::array<double, MAX_N> t{};
    // The old row and column p are kept because the updates of q need them after p has been
    // overwritten. The updates of p in turn read the old entries of q, so for each index p has to
    // be updated first.
    for (std::size_t j = 0; j < n; ++j) t[j] = j > p ? zy[p][j] : zy[j][p];
    for (std::size_t j = p + 1; j < n; ++j) {
        if (j == q) continue;
        const double e = j > q ? zy[q][j] : zy[j][q];
        zy[p][j] = t[j] * co - e * si;
    }
    for (std::size_t j = q + 1; j < n; ++j) zy[q][j] = zy[q][j] * co + t[j] * si;
    for (std::size_t j = 0; j < p; ++j) zy[j][p] = t[j] * co - zy[j][q] * si;
    for (std::size_t j = 0; j < q; ++j)
        if (j != p) zy[j][q] = zy[j][q] * co + t[j] * si;
    const double pp = zy[p][p], qq = zy[q][q];
    zy[p][p] = qq * si * si + pp * co * co - 2.0 * a * si * co;
    zy[q][q] = 2.0 * a * si * co + qq * co * co + pp * si * si;
    zy[p][q] = 0.0;
    // Applying the same rotation to the columns of sv keeps column p paired with the diagonal
    // entry p.
    for (std::size_t j = 0; j < n; ++j) {
        const double vp = sv[j][p], vq = sv[j][q];
        sv[j][p] = co * vp - si * vq;
        sv[j][q] = si * vp + co * vq;
    }
}

// Finds the modes at one sample point y in two stages. A symmetric square root of the shunt matrix
// turns the product of series and shunt matrices, which is not symmetric in general, into a
// symmetric one that diag can handle. On return d holds the eigenvalues of that product, the
// columns of sv its eigenvectors, and sv_1 the inverse of sv.
std::optional<std::string> Setup::loop_zy(double y) {
    const double s = scaling_f;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) zy[i][j] = y * g[i][j] + s * c[i][j];
    diag();
    double smallest = d[0];
    for (std::size_t i = 1; i < n; ++i) smallest = std::min(smallest, d[i]);
    // Tested before the square roots, which would turn a negative eigenvalue into NaN.
    if (smallest < 0.0) return std::string("the capacitance matrix of the multiconductor system is not positive definite");
    for (std::size_t i = 0; i < n; ++i) d[i] = std::sqrt(d[i]);
    // A common factor that sv_1 is divided by and sv multiplied by. It cancels in sv_1 * sv, and
    // also in the products built from si with sv_1 or si_1.
    const double f = std::sqrt(smallest);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            yroot[i][j] = d[i] * sv[j][i];
            yroot_inv[i][j] = sv[j][i] / d[i];
        }
    // Both roots need sv from the first stage, so they must be complete before the second diag
    // call replaces sv and d.
    yroot = product(sv, yroot, n);
    yroot_inv = product(sv, yroot_inv, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double acc = 0.0;
            for (std::size_t k = 0; k < n; ++k) acc += (y * r[i][k] + s * l[i][k]) * yroot[k][j];
            zy[i][j] = acc;
        }
    zy = product(yroot, zy, n);
    diag();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double acc = 0.0;
            for (std::size_t k = 0; k < n; ++k) acc += sv[k][i] * yroot[k][j];
            sv_1[i][j] = acc / f;
        }
    const Mat t = product(yroot_inv, sv, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) sv[i][j] = t[i][j] * f;
    return std::nullopt;
}

// Sets the scale from the modes found at y = 0, so it must run after the first loop_zy and before
// any other sample. With d of 4e-18 and 9e-18, scaling_f2 is 2.5e17, scaling_f is 5e8 and d
// becomes 1 and 2.25.
std::optional<std::string> Setup::eval_frequency() {
    double m = d[0];
    for (std::size_t i = 1; i < n; ++i)
        if (d[i] < m) m = d[i];
    if (m <= 0.0) return std::string("a mode frequency is not positive");
    scaling_f2 = 1.0 / m;
    scaling_f = std::sqrt(scaling_f2);
    // Point 0 stays at zero, the sample already taken. The spacing follows the length: 0.5 gives
    // 0, 4, 8 up to 28. A zero length would make all points coincide, which polint rejects.
    for (std::size_t k = 0; k < NP; ++k) frequency[k] = 8.0 * static_cast<double>(k) * length;
    // Gives d the value a repeated loop_zy(0) would find with the new scale. sv and sv_1 need no
    // such correction, since the scale cancels against f in them.
    for (std::size_t i = 0; i < n; ++i) d[i] *= scaling_f2;
    return std::nullopt;
}

// Builds the current counterparts of the voltage mode matrices: si_1 is sv_1 times the series
// matrix with row i divided by the root of d[i], and si is its inverse. It relies on d and sv_1
// from loop_zy at the same y. The product si * sv_1 is then the characteristic admittance matrix.
std::optional<std::string> Setup::eval_si_si_1(double y) {
    const double s = scaling_f;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double acc = 0.0;
            for (std::size_t k = 0; k < n; ++k) acc += sv_1[i][k] * (y * r[k][j] + s * l[k][j]);
            si_1[i][j] = acc;
        }
    for (std::size_t i = 0; i < n; ++i) {
        const double q = std::sqrt(d[i]);
        for (std::size_t j = 0; j < n; ++j) si_1[i][j] /= q;
    }
    // Gauss-Jordan inverse of si_1.
    std::array<std::array<double, 2 * MAX_N>, MAX_N> aug{};
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) aug[i][j] = si_1[i][j];
        aug[i][n + i] = 1.0;
    }
    for (std::size_t m = 0; m < n; ++m) {
        // Partial pivoting: the largest remaining entry of the column is moved to the diagonal,
        // which limits rounding error and avoids a zero divisor when the matrix itself is regular.
        std::size_t piv = m;
        double best = std::fabs(aug[m][m]);
        for (std::size_t rr = m + 1; rr < n; ++rr)
            if (std::fabs(aug[rr][m]) > best) {
                best = std::fabs(aug[rr][m]);
                piv = rr;
            }
        if (best < 1e-88) return std::string("Gaussian elimination fails during setup (cannot choose a pivot)");
        std::swap(aug[m], aug[piv]);
        const double inv = 1.0 / aug[m][m];
        aug[m][m] = 1.0;
        for (std::size_t col = m + 1; col < 2 * n; ++col) aug[m][col] *= inv;
        for (std::size_t rr = 0; rr < n; ++rr) {
            if (rr == m) continue;
            const double f = aug[rr][m];
            for (std::size_t col = m + 1; col < 2 * n; ++col) aug[rr][col] -= f * aug[m][col];
            aug[rr][m] = 0.0;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) si[i][j] = aug[i][n + j];
    return std::nullopt;
}

// Files the current matrices as sample k. Entry i of d is taken as the same mode at every sample,
// because w_p[i] is later fitted as one curve.
void Setup::store(std::size_t k) {
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            si_p[i * n + j][k] = si[i][j];
            si_1_p[i * n + j][k] = si_1[i][j];
            sv_1_p[i * n + j][k] = sv_1[i][j];
        }
        w_p[i][k] = d[i];
    }
}

void Setup::store_sisv_1(std::size_t k) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double acc = 0.0;
            for (std::size_t m = 0; m < n; ++m) acc += si[i][m] * sv_1[m][j];
            sisv_1_p[i * n + j][k] = acc;
        }
}

// Neville's scheme over points 1..m, evaluated at 0.
std::optional<double> polint(const double* xa, const double* ya, std::size_t m) {
    // Arrays are used from index 1. For the points (1, 3) and (2, 5) the estimate starts at 3, the
    // nearest point's value, and the correction c[1] = -2 brings it to 1, the line's value at 0.
    std::array<double, NP + 1> c{}, dd{};
    std::size_t ns = 1;
    double dif = std::fabs(xa[1]);
    for (std::size_t i = 1; i <= m; ++i) {
        const double dift = std::fabs(xa[i]);
        if (dift < dif) {
            ns = i;
            dif = dift;
        }
        c[i] = dd[i] = ya[i];
    }
    double y = ya[ns--];
    for (std::size_t lv = 1; lv < m; ++lv) {
        for (std::size_t i = 1; i <= m - lv; ++i) {
            const double ho = xa[i], hp = xa[i + lv];
            const double w = c[i + 1] - dd[i];
            double den = ho - hp;
            // Two equal abscissas leave the polynomial undefined.
            if (den == 0.0) return std::nullopt;
            den = w / den;
            dd[i] = hp * den;
            c[i] = ho * den;
        }
        // Takes the correction that keeps the path through the tableau centred on the point
        // nearest 0.
        y += 2 * ns < m - lv ? c[ns + 1] : dd[ns--];
    }
    return y;
}

// The samples at the points become the coefficients of their polynomial.
std::optional<std::string> matchp(Poly& v_io, const std::array<double, NP>& freq) {
    // Peels off one coefficient per pass: the value at 0 is the constant term, and subtracting it
    // and dividing by x leaves a polynomial one degree lower. Samples 1, 3, 5 at 0, 1, 2 give 1,
    // then 2 and 2 at the remaining points, so the next coefficient is 2.
    std::array<double, NP + 1> x{}, v{};
    for (std::size_t i = 0; i < NP; ++i) {
        x[i + 1] = freq[i];
        v[i + 1] = v_io[i];
    }
    for (std::size_t j = 0; j < NP; ++j) {
        const std::size_t m = NP - j;
        const auto coef = polint(x.data(), v.data(), m);
        if (!coef) return std::string("error in routine POLINT");
        v_io[j] = *coef;
        std::size_t k = 0;
        double bound = 1e38;
        // The point nearest 0 is dropped after each pass. In the first pass that is x = 0 itself,
        // the one point that cannot be divided by x.
        for (std::size_t i = 0; i < m; ++i)
            if (std::fabs(x[i + 1]) < bound) {
                bound = std::fabs(x[i + 1]);
                k = i;
            }
        for (std::size_t i = 0; i < m; ++i)
            if (x[i + 1] != 0.0) v[i + 1] = (v[i + 1] - *coef) / x[i + 1];
        for (std::size_t i = k + 1; i < m; ++i) {
            x[i] = x[i + 1];
            v[i] = v[i + 1];
        }
    }
    return std::nullopt;
}

// Turns a mode's eigenvalue polynomial into its delay and the series of
// its propagation function without that delay.
double approx_mode(Poly& X, double length, double sf) {
    std::array<double, 6> w{};
    for (std::size_t k = 1; k <= 5; ++k) w[k] = X[k] / X[0];
    // y1 to y6 serve as successive derivatives at 0 of the square root of the normalized
    // eigenvalue polynomial. For w[1] = 0.2 and the rest zero, y1 is 0.1 and y2 is -0.01, matching
    // 1 + 0.1x - 0.005x^2.
    const double y1 = 0.5 * w[1], y2 = w[2] - y1 * y1, y3 = 3.0 * w[3] - 3.0 * y1 * y2;
    const double y4 = 12.0 * w[4] - 3.0 * y2 * y2 - 4.0 * y1 * y3;
    const double y5 = 60.0 * w[5] - 5.0 * y1 * y4 - 10.0 * y2 * y3;
    const double y6 = -10.0 * y3 * y3 - 15.0 * y2 * y4 - 6.0 * y1 * y5;
    // The constant term gives the pure delay, with the scale divided out again, and the linear
    // term a constant attenuation. The higher terms form the exponent series a.
    const double delay = std::sqrt(X[0]) * length / sf, atten = std::exp(-delay * y1);
    const std::array<double, 6> a{0.0, -delay * y2 / 2.0, -delay * y3 / 6.0, -delay * y4 / 24.0, -delay * y5 / 120.0,
                                  -delay * y6 / 720.0};
    std::array<double, 6> b{};
    // Power series of exp(a), from i * b[i] = sum of j * a[j] * b[i - j]. With a[1] = 0.2 and a[2]
    // = 0.1, b[2] is (0.04 + 0.2) / 2 = 0.12.
    b[0] = 1.0;
    b[1] = a[1];
    for (std::size_t i = 2; i <= 5; ++i) {
        double acc = 0.0;
        for (std::size_t j = 1; j <= i; ++j) acc += static_cast<double>(j) * a[j] * b[i - j];
        b[i] = acc / static_cast<double>(i);
    }
    // Entries 6 and 7 keep their eigenvalue coefficients. fit reads no further than index 5, and
    // coefficient m of a product depends only on coefficients up to m, so they do not reach a
    // kernel.
    for (std::size_t k = 0; k <= 5; ++k) X[k] = b[k] * atten;
    return delay;
}

// Product cut off after NP coefficients; higher powers are dropped.
Poly mult_p(const Poly& a, const Poly& b) {
    Poly out{};
    for (std::size_t i = 0; i < NP; ++i)
        for (std::size_t j = 0; i + j < NP; ++j) out[i + j] += a[i] * b[j];
    return out;
}

// Stands for c * p with p[0] = 1. When c is zero p is left unnormalized, and the kernel loop skips
// the term.
struct Scaled {
    double c = 0;
    Poly p{};
};

std::vector<Scaled> matrix_p_mult(const std::vector<Poly>& a, const std::vector<Poly>& w, const std::vector<Poly>& b,
                                  std::size_t n) {
    // The terms are not summed over k as in a matrix product: each mode has its own delay and
    // needs its own kernel. Entry (i * n + j) * n + k is a[i][k] * w[k] * b[k][j], so for n = 2
    // the term i = 1, j = 0, k = 1 is at 5. The propagation loop uses the same index.
    std::vector<Poly> t(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) t[i * n + j] = mult_p(b[i * n + j], w[i]);
    std::vector<Scaled> out;
    out.reserve(n * n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k) {
                Poly p = mult_p(a[i * n + k], t[k * n + j]);
                const double c0 = p[0];
                if (c0 != 0.0) {
                    p[0] = 1.0;
                    for (std::size_t m = 1; m < NP; ++m) p[m] /= c0;
                }
                out.push_back({c0, p});
            }
    return out;
}

// Three poles fitted to b (b[0] = 1) with the given value at infinity;
// the kernel carries the constant term c0.
ostrel::Expected<Tms, std::string> fit(double c0, const Poly& b, double asym) {
    // Matches (s^3 + q1 s^2 + q2 s + q3) / (s^3 + p1 s^2 + p2 s + p3) to the series in 1/s with
    // coefficients b, through b[5]. The first row includes the condition q3 = asym * p3, which
    // fixes the fraction at s = 0. The unknowns come out in the order p3, p2, p1.
    std::array<std::array<double, 4>, 3> s{
        {{1.0 - asym, b[1], b[2], -b[3]}, {b[1], b[2], b[3], -b[4]}, {b[2], b[3], b[4], -b[5]}}};
    if (!txl::gauss3(s, 1e-28))
        return Err(
            std::string("Gaussian elimination fails during setup (cannot choose a pivot); check the model parameters"));
    const double p3 = s[0][3], p2 = s[1][3], p1 = s[2][3];
    const double q1 = p1 + b[1], q2 = b[1] * p1 + p2 + b[2], q3 = p3 * asym;
    // Subtracting the denominator splits off the constant 1, leaving a proper fraction. Its
    // residue at a simple pole is this numerator over the derivative of the denominator.
    const double n1 = q1 - p1, n2 = q2 - p2, n3 = q3 - p3;
    const txl::Roots rt = txl::find_roots(p1, p2, p3, true);
    Tms k;
    k.scale = c0;
    auto real_res = [&](double x) { return txl::eval2(n1, n2, n3, x) / txl::eval2(3.0, 2.0 * p1, p2, x); };
    k.x[0] = rt.x1;
    k.c[0] = real_res(rt.x1) * c0;
    // For a complex pair slots 1 and 2 hold real and imaginary part, not two separate poles, so
    // readers must check the flag first.
    if (rt.pair) {
        const std::complex<double> res = txl::get_c(n1, n2, n3, p1, p2, rt.x2.real(), rt.x2.imag());
        k.x[1] = rt.x2.real();
        k.x[2] = rt.x2.imag();
        k.c[1] = res.real() * c0;
        k.c[2] = res.imag() * c0;
        k.complex = true;
    } else {
        k.x[1] = rt.x2.real();
        k.x[2] = rt.x3.real();
        k.c[1] = real_res(k.x[1]) * c0;
        k.c[2] = real_res(k.x[2]) * c0;
    }
    return k;
}

}  // namespace

bool Tms::finite() const {
    if (!std::isfinite(scale)) return false;
    for (std::size_t m = 0; m < 3; ++m)
        if (!std::isfinite(c[m]) || !std::isfinite(x[m])) return false;
    return true;
}

// Fills both triangles from one. For n = 2 the keys r, r#1 and r#2 are entries 11, 12 and 22. n
// must not exceed MAX_N; it is not checked here.
LineMatrices read_matrices(const Model& model, std::size_t n) {
    LineMatrices out;
    out.n = n;
    auto read = [&](Mat& mat, double CplCard::*field) {
        const ParamSpec* row = row_binding(CPL_ROWS, field);
        const std::string letter(row->name);
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i; j < n; ++j, ++k) {
                const std::string key = k == 0 ? letter : letter + "#" + std::to_string(k);
                const auto it = model.params.find(key);
                double v = it == model.params.end() ? row->dflt : it->second;
                // Applies to off-diagonal entries too. For r the limit keeps the diagonal above
                // zero, and coupled_setup divides by it.
                if (std::isfinite(row->lo)) v = std::max(v, row->lo);
                mat[i][j] = mat[j][i] = v;
            }
    };
    read(out.r, &CplCard::r);
    read(out.g, &CplCard::g);
    read(out.l, &CplCard::l);
    read(out.c, &CplCard::c);
    return out;
}

ostrel::Expected<Kernels, std::string> coupled_setup(const LineMatrices& mats, double length) {
    Setup s;
    const std::size_t n = mats.n;
    s.n = n;
    s.r = mats.r;
    s.g = mats.g;
    s.l = mats.l;
    s.c = mats.c;
    s.length = length;
    s.sisv_1_p.assign(n * n, Poly{});
    s.si_p.assign(n * n, Poly{});
    s.si_1_p.assign(n * n, Poly{});
    s.sv_1_p.assign(n * n, Poly{});
    s.w_p.assign(n, Poly{});

    // This first pass runs with a scale of 1 only to find the modes that set the scale, so
    // eval_si_si_1 has to wait for eval_frequency.
    if (auto e = s.loop_zy(0.0)) return Err(*e);
    if (auto e = s.eval_frequency()) return Err(*e);
    if (auto e = s.eval_si_si_1(0.0)) return Err(*e);
    s.store_sisv_1(0);
    s.store(0);
    for (std::size_t k = 1; k < NP; ++k) {
        if (auto e = s.loop_zy(s.frequency[k])) return Err(*e);
        if (auto e = s.eval_si_si_1(s.frequency[k])) return Err(*e);
        s.store_sisv_1(k);
        s.store(k);
    }
    // From here on the lists hold coefficients; the polynomial products below are meaningless on
    // samples.
    for (auto* list : {&s.si_p, &s.si_1_p, &s.sv_1_p})
        for (auto& p : *list)
            if (auto e = matchp(p, s.frequency)) return Err(*e);
    for (std::size_t i = 0; i < n; ++i) {
        if (auto e = matchp(s.w_p[i], s.frequency)) return Err(*e);
        s.taus[i] = approx_mode(s.w_p[i], length, s.scaling_f);
    }
    const auto wi_prod = matrix_p_mult(s.si_p, s.w_p, s.si_1_p, n);
    const auto wv_prod = matrix_p_mult(s.si_p, s.w_p, s.sv_1_p, n);
    for (auto& p : s.sisv_1_p)
        if (auto e = matchp(p, s.frequency)) return Err(*e);

    Kernels out;
    out.yc.resize(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            Poly p = s.sisv_1_p[i * n + j];
            const double c0 = p[0];
            // A zero term keeps an empty optional, since there is no scale to normalize by.
            if (c0 == 0.0) continue;
            for (double& v : p) v /= c0;
            // The limit at s = 0 is the conductor's own sqrt(g / r), relative to c0; off-diagonal
            // terms are given zero there.
            const double asym = i == j ? std::sqrt(s.g[i][i] / s.r[i][i]) / c0 : 0.0;
            auto k = fit(c0, p, asym);
            if (!k) return Err(k.error());
            out.yc[i * n + j] = *k;
        }
    auto propagation = [&](const std::vector<Scaled>& prod, bool voltage, std::vector<std::optional<Tms>>& dst)
        -> std::optional<std::string> {
        dst.resize(n * n * n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t idx = (i * n + j) * n + k;
                    const Scaled& sc = prod[idx];
                    if (sc.c == 0.0) continue;
                    double asym = 0.0;
                    // Only the term whose mode index equals the conductor's carries the static
                    // transfer. With r = 4, g = 0.01 and length 5 it is exp(-1) = 0.368 before
                    // division by sc.c, and the voltage kernel multiplies it by a further 0.05.
                    if (i == j && j == k) {
                        asym = std::exp(-std::sqrt(s.r[i][i] * s.g[i][i]) * length) / sc.c;
                        if (voltage) asym *= std::sqrt(s.g[i][i] / s.r[i][i]);
                    }
                    auto t = fit(sc.c, sc.p, asym);
                    if (!t) return t.error();
                    dst[idx] = *t;
                }
        return std::nullopt;
    };
    if (auto e = propagation(wi_prod, false, out.wi)) return Err(*e);
    if (auto e = propagation(wv_prod, true, out.wv)) return Err(*e);
    out.taus.resize(n);
    // Seconds to the picoseconds that Kernels uses.
    for (std::size_t i = 0; i < n; ++i) out.taus[i] = s.taus[i] * 1e12;
    return out;
}

}  // namespace ostrel_sim::devices::cpl
