# The release archive of the shipped build and the parts of the guide that the
# build generates.
#
# HS_RELEASE_DIR (the x86 preset sets dist/release) receives
#   HostSwitch-<version>-<arch>.zip          the programs, the default
#       HostSwitch.ini, the Japanese guide (Markdown and one HTML page), the
#       roll-out files, the licence
#   HostSwitch-<version>-<arch>-symbols.zip  the programs' symbol files
#   SHA256SUMS
# made by scripts/make-release.py so that two builds of one commit give the
# same bytes. The archive takes every program listed by hs_shipped_program,
# whichever directory defines it, hence the deferred call; their paths are
# also written to shipped-programs.txt in the build tree.

set(HS_RELEASE_DIR "" CACHE PATH "Folder that receives the release archive (empty: no archive)")

# The table of what HostSwitch changes, generated from the embedded default
# configuration; the checked-in docs/ja/targets.md must equal it (test
# guide_targets_current).
set(HS_TARGETS_DOC "${HS_GENERATED_DIR}/docs/targets.md")
add_custom_command(OUTPUT "${HS_TARGETS_DOC}"
  COMMAND "${HS_SYSTEM_PYTHON}" "${CMAKE_SOURCE_DIR}/scripts/gen-targets-doc.py"
          "${CMAKE_SOURCE_DIR}/src/app/HostSwitch.default.ini" "${HS_TARGETS_DOC}"
  DEPENDS src/app/HostSwitch.default.ini scripts/gen-targets-doc.py
  COMMENT "Generating the table of what HostSwitch changes" VERBATIM)

# The whole guide as one page that opens by double-click: made from docs/ja
# with the generated table of targets and the version of this build.
set(HS_GUIDE_HTML "${HS_GENERATED_DIR}/docs/guide.html")
file(GLOB HS_GUIDE_SOURCES CONFIGURE_DEPENDS docs/ja/*.md docs/ja/images/*)
add_custom_command(OUTPUT "${HS_GUIDE_HTML}"
  COMMAND "${HS_SYSTEM_PYTHON}" "${CMAKE_SOURCE_DIR}/scripts/guide_html.py"
          --docs "${CMAKE_SOURCE_DIR}/docs/ja" --targets-doc "${HS_TARGETS_DOC}"
          --version "${PROJECT_VERSION}" "${HS_GUIDE_HTML}"
  DEPENDS ${HS_GUIDE_SOURCES} "${HS_TARGETS_DOC}" scripts/guide_html.py
  COMMENT "Making the guide one page (guide.html)" VERBATIM)

function(hs_add_release_target)
  if(NOT HS_RELEASE_DIR)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY HS_SHIPPED_PROGRAMS)
  set(program_args "")
  set(program_files "")
  foreach(target IN LISTS programs)
    list(APPEND program_args --program "$<TARGET_FILE:${target}>")
    list(APPEND program_files "$<TARGET_FILE:${target}>")
  endforeach()
  set(base "HostSwitch-${PROJECT_VERSION}-${HS_ARCH}")
  set(archive "${HS_RELEASE_DIR}/${base}.zip")
  # Packed on every build: the entries carry the time of the last commit,
  # which no file dependency would notice.
  add_custom_target(release ALL
    COMMAND "${HS_SYSTEM_PYTHON}" "${CMAKE_SOURCE_DIR}/scripts/make-release.py"
            --name "${base}" --out "${HS_RELEASE_DIR}" --source "${CMAKE_SOURCE_DIR}"
            --ini "${HS_DEFAULT_INI}" --targets-doc "${HS_TARGETS_DOC}" --guide-html "${HS_GUIDE_HTML}"
            ${program_args}
    BYPRODUCTS "${archive}" "${HS_RELEASE_DIR}/${base}-symbols.zip" "${HS_RELEASE_DIR}/SHA256SUMS"
    DEPENDS "${HS_DEFAULT_INI}" "${HS_TARGETS_DOC}" "${HS_GUIDE_HTML}"
    COMMENT "Packing ${base}.zip" VERBATIM)
  add_dependencies(release ${programs})
  # For scripts/release.sh, which signs copies of the programs and packs them
  # under the same name with a suffix.
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/shipped-programs.txt" CONTENT "$<JOIN:${program_files},\n>\n")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/release-name.txt" CONTENT "${base}\n")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL hs_add_release_target)
