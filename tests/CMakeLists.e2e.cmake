# End-to-end tests: the same table of cases against the Linux programs and,
# when a Windows build directory is given, the Windows .exe under Wine.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(ZARK_WINE "/usr/lib/wine/wine64" CACHE FILEPATH "The Wine loader")

add_test(NAME e2e_linux
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_e2e.py
          --packer $<TARGET_FILE:zark> --stub $<TARGET_FILE:zarksfx>)
# The packer's own command line; a Windows-target file takes the .exe stub
# when there is one.
set(ZARK_PACKER_CASES_ARGS --packer $<TARGET_FILE:zark> --stub $<TARGET_FILE:zarksfx>)
if(ZARK_WINDOWS_BUILD_DIR)
  list(APPEND ZARK_PACKER_CASES_ARGS --windows-stub ${ZARK_WINDOWS_BUILD_DIR}/zarksfx.exe)
endif()
add_test(NAME packer_cases
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/packer_cases.py ${ZARK_PACKER_CASES_ARGS})
# The test command names each missing locale and stops before building.
add_test(NAME missing_locale
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/missing_locale_check.sh)
# The Linux stub needs nothing from the system it runs on.
add_test(NAME stub_is_static
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_static.sh $<TARGET_FILE:zarksfx>)
add_test(NAME empty_root
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/chroot_run.py
          --packer $<TARGET_FILE:zark> --stub $<TARGET_FILE:zarksfx>)
set_tests_properties(empty_root PROPERTIES SKIP_RETURN_CODE 77)
# An entry past 4 GiB (a sparse source) and a date past 2038.
add_test(NAME large_linux
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/large_cases.py
          --packer $<TARGET_FILE:zark> --stub $<TARGET_FILE:zarksfx>)
# One at a time: each extracts 4 GiB for a moment.
set_tests_properties(large_linux PROPERTIES RESOURCE_LOCK large_file)
# A second reader, decoder and writer of the format, checked against both programs.
add_test(NAME independent_check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/independent_check.py
          --packer $<TARGET_FILE:zark> --stub $<TARGET_FILE:zarksfx>)
# Installers: the program run after extraction, --temp, the licence.
add_test(NAME installer_cases
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/installer_cases.py
          --packer $<TARGET_FILE:zark> --stub $<TARGET_FILE:zarksfx>)
if(ZARK_WINDOWS_BUILD_DIR)
  add_test(NAME installer_cases_windows
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/installer_cases.py
            --packer $<TARGET_FILE:zark> --stub ${ZARK_WINDOWS_BUILD_DIR}/zarksfx.exe --wine ${ZARK_WINE}
            --locale en_US.UTF-8)
  set_tests_properties(installer_cases_windows PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
    RESOURCE_LOCK wine)
  # The .exe under Wine with a Japanese (932) and a Western (1252) ANSI
  # code page.
  foreach(code_page_locale IN ITEMS "932;ja_JP.UTF-8" "1252;en_US.UTF-8")
    list(GET code_page_locale 0 code_page)
    list(GET code_page_locale 1 locale)
    set(name e2e_windows)
    if(NOT code_page STREQUAL "932")
      set(name e2e_windows_${code_page})
    endif()
    add_test(NAME ${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_e2e.py
              --packer $<TARGET_FILE:zark> --stub ${ZARK_WINDOWS_BUILD_DIR}/zarksfx.exe --wine ${ZARK_WINE}
              --locale ${locale})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
      RESOURCE_LOCK wine)
    # Signed with osslsigncode, and with the download's mark.
    string(REPLACE e2e_windows signed_and_marked name ${name})
    add_test(NAME ${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/signed_and_marked_cases.py
              --packer $<TARGET_FILE:zark> --stub ${ZARK_WINDOWS_BUILD_DIR}/zarksfx.exe --wine ${ZARK_WINE}
              --locale ${locale})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
      RESOURCE_LOCK wine)
  endforeach()
  add_test(NAME large_windows
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/large_cases.py
            --packer $<TARGET_FILE:zark> --stub ${ZARK_WINDOWS_BUILD_DIR}/zarksfx.exe --wine ${ZARK_WINE})
  set_tests_properties(large_windows PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
    RESOURCE_LOCK "wine;large_file")
  add_test(NAME name_conversions_agree
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/compare_name_probe.sh $<TARGET_FILE:name_probe>
            ${ZARK_WINDOWS_BUILD_DIR}/name_probe.exe --tables)
  set_tests_properties(name_conversions_agree PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix"
    RESOURCE_LOCK wine)
  add_test(NAME windows_imports
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_imports.sh ${ZARK_WINDOWS_BUILD_DIR}/zarksfx.exe)
endif()
