// The reference manual built into the program: its table in listing order.
#include "ostrel_mcp/backend.hpp"

namespace ostrel_mcp::backend {

namespace {

#include "reference_docs.inc"

// Holds the built-in manual as a constant table and hands it out whole. An entry joins a name, a
// one-line description and a text constant; reference_docs() exposes the entries as a span, so a
// caller lists or searches them itself. The order here is the listing order, and adding a document
// means adding a row as well as its text constant.
constexpr RefDoc DOCS[] = {
    {"architecture", "Velmora architecture, CLI, MCP and roadmap (docs/PLAN.md)", k_doc_architecture},
    {"dot-commands",
     "Simulation directives: .tran .ac .dc .op .noise .tf .step .meas .param .func .options .ic .save .four and "
     "more",
     k_doc_dot_commands},
    {"elements",
     "Circuit elements (R C L K V I E F G H B D Q J M S W T A X ...) and their netlist syntax and instance "
     "parameters",
     k_doc_elements},
    {"models", "Device .model types and their parameters (diode, BJT, JFET, MOSFET, VDMOS, switches, ...)",
     k_doc_models},
    {"expressions", "Expression language: operators, functions, B-source and .param semantics", k_doc_expressions},
    {"lexical", "Netlist lexical rules: numbers and suffixes, comments, continuation lines, names", k_doc_lexical},
    {"options", ".options keys, defaults and meaning", k_doc_options},
    {"analysis-semantics",
     "How analyses behave: operating point strategy, transient timestep, AC, DC sweeps, stepping",
     k_doc_analysis_semantics},
    {"waveforms", "Waveform viewer features and waveform expressions", k_doc_waveforms},
    {"netlist-and-log", "Netlist files, .log layout, .meas output formats and the .meas SQLite database",
     k_doc_netlist_and_log},
    {"raw-format", "The .raw waveform file format (binary/ASCII, stepped runs, flags)", k_doc_raw_format},
    {"asc-format", "The .asc schematic format: records, coordinates, orientations, connectivity rules",
     k_doc_asc_format},
};

}  // namespace

// The array converts to a span that takes its length from DOCS, so a new row needs no count
// changed. DOCS has static storage, so the view stays valid for the life of the program.
std::span<const RefDoc> reference_docs() { return DOCS; }

}  // namespace ostrel_mcp::backend
