# Compiles the reference documents (docs/reference/*.md) into the program: one
# raw string constant per document, named k_doc_<name with '-' as '_'>.
# Runs at configure time; the documents are configure dependencies, so an edit
# re-runs it.
set(_docs_dir "${PROJECT_SOURCE_DIR}/docs/reference")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_docs_dir}")
file(GLOB _docs RELATIVE "${_docs_dir}" CONFIGURE_DEPENDS "${_docs_dir}/*.md")
list(SORT _docs)
set(_delim "ostrel_doc")
set(_out "// Generated from docs/reference/*.md at configure time; edit those files instead.\n")
foreach(_f IN LISTS _docs)
  set(_path "${_docs_dir}/${_f}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
  string(REGEX REPLACE "\\.md$" "" _name "${_f}")
  if(NOT _name MATCHES "^[a-z0-9]+(-[a-z0-9]+)*$")
    message(FATAL_ERROR "${_path}: a reference document is named in lower-case words joined by hyphens")
  endif()
  file(READ "${_path}" _text)
  string(FIND "${_text}" ")${_delim}\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${_path}: holds the text )${_delim}\" that ends the embedded string")
  endif()
  string(REPLACE "-" "_" _ident "${_name}")
  string(APPEND _out "inline constexpr std::string_view k_doc_${_ident} = R\"${_delim}(${_text})${_delim}\";\n")
endforeach()
set(OSTREL_REFERENCE_DOCS_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
# Written through a copy that only replaces a changed file, so a configure
# run without edits rebuilds nothing (and the texts, which may hold @ signs,
# are never substituted).
file(WRITE "${OSTREL_REFERENCE_DOCS_DIR}/reference_docs.inc.new" "${_out}")
configure_file("${OSTREL_REFERENCE_DOCS_DIR}/reference_docs.inc.new"
               "${OSTREL_REFERENCE_DOCS_DIR}/reference_docs.inc" COPYONLY)
