# What every program that an administrator gets carries, and how it leaves
# the build:
#
#   hs_shipped_program(<target> EXECUTION_LEVEL <requireAdministrator|asInvoker>
#                      DESCRIPTION_JA <text> DESCRIPTION_EN <text>)
#
# gives the target its application manifest and version resource
# (hs_program_resources), splits its symbols off into <file>.debug beside it
# and leaves only a link to that file in the program, copies both into the
# dist folder, lists the target for the release archive (global property
# HS_SHIPPED_PROGRAMS) and adds the test "pe_<target>" that reads this tree's
# own output with a PE reader.
#
# A test build of a shipped program calls hs_program_resources alone, so that
# it runs with the same manifest.

set(HS_PROGRAM_TEMPLATES "${CMAKE_CURRENT_LIST_DIR}")

# Texts of the version resource that are the same for every program.
set(HS_COMPANY_NAME_JA "Tandor")
set(HS_COMPANY_NAME_EN "Tandor")
set(HS_PRODUCT_NAME_JA "KORVANI Pro サーバ名称変更ツール HostSwitch")
set(HS_PRODUCT_NAME_EN "KORVANI Pro server name change tool HostSwitch")
set(HS_COPYRIGHT "Copyright (C) 2026 Tandor. All rights reserved.")

function(hs_parse_program_arguments)
  cmake_parse_arguments(PARSE_ARGV 0 P "" "EXECUTION_LEVEL;DESCRIPTION_JA;DESCRIPTION_EN" "")
  if(NOT P_EXECUTION_LEVEL MATCHES "^(requireAdministrator|asInvoker)$")
    message(FATAL_ERROR "EXECUTION_LEVEL must be requireAdministrator or asInvoker, not '${P_EXECUTION_LEVEL}'")
  endif()
  foreach(field DESCRIPTION_JA DESCRIPTION_EN)
    if(NOT P_${field})
      message(FATAL_ERROR "${field} is required")
    endif()
  endforeach()
  set(HS_PROGRAM_EXECUTION_LEVEL "${P_EXECUTION_LEVEL}" PARENT_SCOPE)
  set(HS_PROGRAM_DESCRIPTION_JA "${P_DESCRIPTION_JA}" PARENT_SCOPE)
  set(HS_PROGRAM_DESCRIPTION_EN "${P_DESCRIPTION_EN}" PARENT_SCOPE)
endfunction()

# The file name of a target's program, without ".exe".
function(hs_program_name target out)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(hs_program_resources target)
  hs_parse_program_arguments(${ARGN})
  hs_program_name(${target} HS_PROGRAM_NAME)
  set(dir "${HS_GENERATED_DIR}/${target}")
  set(HS_MANIFEST_IDENTITY "KORVANI.HostSwitch.${HS_PROGRAM_NAME}")
  set(HS_PROGRAM_MANIFEST "${dir}/${HS_PROGRAM_NAME}.exe.manifest")
  configure_file("${HS_PROGRAM_TEMPLATES}/Program.manifest.in" "${HS_PROGRAM_MANIFEST}" @ONLY)
  configure_file("${HS_PROGRAM_TEMPLATES}/ProgramInfo.rc.in" "${dir}/ProgramInfo.rc" @ONLY)
  target_sources(${target} PRIVATE "${dir}/ProgramInfo.rc")
  set_source_files_properties("${dir}/ProgramInfo.rc" PROPERTIES OBJECT_DEPENDS "${HS_PROGRAM_MANIFEST}")
endfunction()

function(hs_shipped_program target)
  hs_program_resources(${target} ${ARGN})
  hs_parse_program_arguments(${ARGN})
  hs_program_name(${target} name)
  set(program "$<TARGET_FILE:${target}>")
  set(symbols "$<TARGET_FILE:${target}>.debug")
  # objcopy stamps the files it writes with the time unless told a fixed
  # one; 0 is also what the linker writes (--no-insert-timestamp).
  set(objcopy "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0 "${HS_OBJCOPY}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug "${program}" "${symbols}"
    COMMAND ${objcopy} --strip-all "--add-gnu-debuglink=${symbols}" "${program}"
    COMMENT "Keeping the symbols of ${name}.exe in ${name}.exe.debug" VERBATIM)
  if(HS_DIST_DIR)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${HS_DIST_DIR}"
      COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${program}" "${symbols}" "${HS_DIST_DIR}/"
      VERBATIM)
  endif()
  set_property(GLOBAL APPEND PROPERTY HS_SHIPPED_PROGRAMS ${target})

  add_test(NAME pe_${target}
    COMMAND "${HS_SYSTEM_PYTHON}" "${CMAKE_SOURCE_DIR}/scripts/check-pe.py"
      --machine "${HS_PE_MACHINE}" --execution-level "${HS_PROGRAM_EXECUTION_LEVEL}"
      --version "${PROJECT_VERSION}" --name "${name}"
      --description-ja "${HS_PROGRAM_DESCRIPTION_JA}" --description-en "${HS_PROGRAM_DESCRIPTION_EN}"
      --forbid "${CMAKE_SOURCE_DIR}" --forbid "${CMAKE_BINARY_DIR}"
      "${program}")
  set_tests_properties(pe_${target} PROPERTIES LABELS release)
endfunction()
