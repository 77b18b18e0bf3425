#include "ostrel_netlist/elab/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ostrel_expr/parser.hpp"
#include "ostrel_units/units.hpp"
#include "util.hpp"

namespace ostrel_netlist::elab::frame {

using ast::ArgKind;

namespace {

constexpr unsigned MAX_DEFINITION_NESTING = 400;

}  // namespace

double clamp_value(double v) {
    if (std::isnan(v)) return v;
    return std::clamp(v, -1e200, 1e200);
}

Frame::Frame(Frame* parent, Diagnostics& diags, std::uint64_t& seed)
    : parent_(parent), diags_(&diags), seed_(&seed) {
    if (parent) {
        random_enabled = parent->random_enabled;
        reject_number_tails = parent->reject_number_tails;
        cancel = parent->cancel;
    }
}

std::optional<Value> Frame::lookup(std::string_view name) {
    std::string key(name);
    for (Frame* f = this; f; f = f->parent_) {
        if (auto it = f->values.find(key); it != f->values.end()) return it->second;
        if (auto it = f->cache_.find(key); it != f->cache_.end()) return it->second;
        auto def = f->defs.find(key);
        if (def == f->defs.end()) continue;
        if (f->failed_.count(key)) return std::nullopt;
        auto on_stack = std::find(f->stack_.begin(), f->stack_.end(), key);
        if (on_stack != f->stack_.end()) {
            std::string chain;
            for (auto it = on_stack; it != f->stack_.end(); ++it) chain += *it + " -> ";
            chain += key;
            f->error(DiagCode::CircularParam, "Circular parameter definition: " + chain,
                     def->second.span);
            f->failed_.insert(key);
            return std::nullopt;
        }
        // Each nested definition costs stack; a chain this long is no real
        // netlist, so it is refused before the stack runs out.
        Frame* root = f;
        while (root->parent_) root = root->parent_;
        if (root->nesting_ >= MAX_DEFINITION_NESTING) {
            f->error(DiagCode::Other, "Parameter definitions are nested too deeply (`" + key + "`)",
                     def->second.span);
            f->failed_.insert(key);
            return std::nullopt;
        }
        ++root->nesting_;
        f->stack_.push_back(key);
        auto v = f->eval_arg(*def->second.value);
        f->stack_.pop_back();
        --root->nesting_;
        if (!v) {
            f->failed_.insert(key);
            return std::nullopt;
        }
        f->cache_.emplace(key, *v);
        return v;
    }
    return std::nullopt;
}

std::optional<Value> Frame::eval_arg(const ast::Arg& arg) {
    if (auto* w = arg.kind.as<ArgKind::Word>()) {
        if (w->text.empty()) return std::nullopt;
        auto n = ostrel_units::parse_number_with(w->text, reject_number_tails);
        if (n) return Value(*n);
        char c = w->text[0];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            error(DiagCode::BadValue, "Bad value `" + w->text + "`: " + n.error().message(),
                  arg.span);
            return std::nullopt;
        }
        auto e = ostrel_expr::parser::parse(w->text, false, ostrel_expr::ProfileKind::Param);
        if (!e) {
            error(DiagCode::BadValue, "Bad value `" + w->text + "`", arg.span);
            return std::nullopt;
        }
        return eval_expr(*e, arg.span);
    }
    if (auto* b = arg.kind.as<ArgKind::Braced>()) {
        if (!b->expr.expr) return std::nullopt;
        return eval_expr(*b->expr.expr, arg.span);
    }
    if (auto* q = arg.kind.as<ArgKind::Quoted>()) return Value(q->text);
    if (auto* l = arg.kind.as<ArgKind::List>(); l && !l->items.empty())
        return eval_arg(l->items.front());
    error(DiagCode::BadValue, "Expected a value here", arg.span);
    return std::nullopt;
}

std::optional<Value> Frame::eval_expr(const Expr& e, Span span) {
    std::size_t before = diags_->size();
    auto v = ostrel_expr::eval::eval_value(e, ostrel_expr::ProfileKind::Param, *this);
    if (v) return std::move(*v);
    if (diags_->size() == before) {
        auto [code, message] = describe(v.error());
        error(code, std::move(message), span);
    }
    return std::nullopt;
}

std::optional<double> Frame::num(const ast::Arg& arg) {
    auto v = eval_arg(arg);
    if (!v) return std::nullopt;
    if (v->is_text()) {
        error(DiagCode::BadValue, "Numeric value expected.", arg.span);
        return std::nullopt;
    }
    const double n = v->as_num();
    const double used = clamp_value(n);
    if (used != n && !std::isnan(n))
        warn(DiagCode::BadValue,
             "The value " + util::shortest(n) + " is beyond the limit of 1e200; " +
                 std::string(n > 0 ? "1e200" : "-1e200") + " is used",
             arg.span);
    return used;
}

std::optional<std::string> Frame::text(const ast::Arg& arg) {
    if (auto* w = arg.kind.as<ArgKind::Word>()) return w->text;
    auto v = eval_arg(arg);
    if (!v) return std::nullopt;
    return v->to_text();
}

const UserFunc* Frame::find_func(std::string_view name) const {
    std::string key(name);
    for (const Frame* f = this; f; f = f->parent_)
        if (auto it = f->funcs.find(key); it != f->funcs.end()) return &it->second;
    return nullptr;
}

void Frame::warn(DiagCode code, std::string message, Span span) {
    diags_->push_back(Diagnostic::warning(code, std::move(message), span));
}

void Frame::error(DiagCode code, std::string message, Span span) {
    diags_->push_back(Diagnostic::error(code, std::move(message), span));
}

double Frame::draw() {
    std::uint64_t s = *seed_;
    if (s == 0) s = 1;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    *seed_ = s;
    return static_cast<double>((s * SEED_MIX) >> 11) * 0x1.0p-53;
}

std::optional<double> Frame::random(std::uint8_t kind, std::span<const double> args) {
    if (!random_enabled) return std::nullopt;
    switch (kind) {
        case 0: {
            if (args.size() < 2) return std::nullopt;
            double u = draw();
            return args[0] * (1.0 + args[1] * (2.0 * u - 1.0));
        }
        case 1: {
            if (args.empty()) return std::nullopt;
            double u1 = draw(), u2 = draw();
            return args[0] * std::sqrt(-2.0 * std::log(std::max(u1, 1e-300))) *
                   std::cos(2.0 * std::numbers::pi * u2);
        }
        case 2: {
            if (args.empty()) return std::nullopt;
            return args[0] * (2.0 * draw() - 1.0);
        }
        default:
            return std::nullopt;
    }
}

std::pair<DiagCode, std::string> describe(const EvalError& e) {
    if (auto* u = std::get_if<EvalError::Undefined>(&e.kind))
        return {DiagCode::UndefinedParam, "No such parameter defined: `" + u->name + "`"};
    if (auto* f = std::get_if<EvalError::UnknownFunction>(&e.kind))
        return {DiagCode::UndefinedParam, "No such function defined: `" + f->name + "()`"};
    return {DiagCode::BadValue, e.message()};
}

}  // namespace ostrel_netlist::elab::frame
