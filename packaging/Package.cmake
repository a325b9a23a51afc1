# What an installation carries beyond the programs themselves (man pages,
# icons, AppStream metainfo, krvctl when it is built) and, with KRV_PACKAGE,
# the Debian package made from it by scripts/package.sh.
#
# Included at the end of the top-level directory, so that every target
# (krvctl too, wherever it is defined) is known here.

include(GNUInstallDirs)

option(KRV_PACKAGE "Build the Debian package's extra files (rendered icons, copyright, changelog) and configure CPack" OFF)
# The project has no web site: the metainfo lists screenshots only when this
# names where docs/screenshots are really published.
set(KRV_SCREENSHOT_BASE_URL "" CACHE STRING
    "Web address under which docs/screenshots are published; software centres fetch the metainfo's screenshots there")
# AppStream wants a reverse domain name: the one of the contact address below.
set(KRV_APPSTREAM_ID example.krv610h38.configurator)

set(KRV_DATA_DIR ${CMAKE_INSTALL_DATADIR}/krv610h38-configurator)
set(KRV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/krv610h38-configurator)
set(KRV_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KRV_GENERATED_DIR})

# Debian wants man pages and changelogs compressed at the highest level and
# without a timestamp, so that a rebuild gives the same bytes.
set(KRV_GENERATED_FILES)
function(krv_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c '${source}' > '${output}'"
    DEPENDS ${source} VERBATIM)
  set(KRV_GENERATED_FILES ${KRV_GENERATED_FILES} ${output} PARENT_SCOPE)
endfunction()

if(TARGET krv610h38-configurator)
  krv_gzip(${CMAKE_SOURCE_DIR}/packaging/krv610h38-configurator.1 ${KRV_GENERATED_DIR}/krv610h38-configurator.1.gz)
  install(FILES ${KRV_GENERATED_DIR}/krv610h38-configurator.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The guide links its pictures relative to itself.
  install(DIRECTORY docs/screenshots DESTINATION ${KRV_DATA_DIR}/docs FILES_MATCHING PATTERN "*.png")

  set(KRV_METAINFO_SCREENSHOTS "")
  if(KRV_SCREENSHOT_BASE_URL)
    set(KRV_METAINFO_SCREENSHOTS
"  <screenshots>
    <screenshot type=\"default\">
      <caption>The Command Center page on the simulated board</caption>
      <image>${KRV_SCREENSHOT_BASE_URL}/01-command-center.png</image>
    </screenshot>
    <screenshot>
      <caption>The Fault View page</caption>
      <image>${KRV_SCREENSHOT_BASE_URL}/02-fault-view.png</image>
    </screenshot>
  </screenshots>")
  endif()
  # Named after its id, as AppStream tools look for it.
  configure_file(${CMAKE_SOURCE_DIR}/packaging/krv610h38-configurator.metainfo.xml.in
                 ${KRV_GENERATED_DIR}/${KRV_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${KRV_GENERATED_DIR}/${KRV_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # Desktops pick the nearest bitmap size; rendered from the one drawing.
  find_program(RSVG_CONVERT rsvg-convert)
  if(KRV_PACKAGE AND NOT RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert is needed to render the icon sizes (scripts/install-deps.sh --package)")
  endif()
  if(RSVG_CONVERT)
    set(KRV_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/krv610h38-configurator.svg)
    foreach(size 16 22 24 32 48 64 128 256)
      set(icon ${KRV_GENERATED_DIR}/icons/${size}x${size}/krv610h38-configurator.png)
      add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KRV_GENERATED_DIR}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${icon} ${KRV_ICON_SVG}
        DEPENDS ${KRV_ICON_SVG} VERBATIM)
      list(APPEND KRV_GENERATED_FILES ${icon})
      install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  endif()
endif()

if(TARGET krvctl)
  install(TARGETS krvctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A hand-written page wins; the package falls back to one made from --help.
  set(KRVCTL_MAN_PAGE)
  foreach(candidate tools/krvctl.1 docs/krvctl.1 packaging/krvctl.1)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${candidate})
      set(KRVCTL_MAN_PAGE ${CMAKE_SOURCE_DIR}/${candidate})
      break()
    endif()
  endforeach()
  if(NOT KRVCTL_MAN_PAGE AND KRV_PACKAGE)
    find_program(HELP2MAN help2man REQUIRED)
    set(KRVCTL_MAN_PAGE ${KRV_GENERATED_DIR}/krvctl.1)
    add_custom_command(OUTPUT ${KRVCTL_MAN_PAGE}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
              --name "command-line front end of the KRV610H38 configurator"
              --output ${KRVCTL_MAN_PAGE} $<TARGET_FILE:krvctl>
      DEPENDS krvctl VERBATIM)
  endif()
  if(KRVCTL_MAN_PAGE)
    krv_gzip(${KRVCTL_MAN_PAGE} ${KRV_GENERATED_DIR}/krvctl.1.gz)
    install(FILES ${KRV_GENERATED_DIR}/krvctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

if(KRV_PACKAGE)
  # The Debian revision comes from the newest changelog entry, which must be
  # for this version.
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog KRV_CHANGELOG_HEAD LIMIT_COUNT 1)
  if(NOT KRV_CHANGELOG_HEAD MATCHES "^krv610h38-configurator \\(${PROJECT_VERSION}-([0-9A-Za-z.+~]+)\\)")
    message(FATAL_ERROR "packaging/debian/changelog does not start with an entry for ${PROJECT_VERSION}: ${KRV_CHANGELOG_HEAD}")
  endif()
  set(KRV_DEBIAN_REVISION ${CMAKE_MATCH_1})

  krv_gzip(${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${KRV_GENERATED_DIR}/changelog.Debian.gz)
  install(FILES ${KRV_GENERATED_DIR}/changelog.Debian.gz packaging/debian/copyright DESTINATION ${KRV_DOC_DIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME krv610h38-configurator)
  set(CPACK_PACKAGE_VENDOR "KRV Team")
  set(CPACK_PACKAGE_CONTACT "KRV Team <dev@krv610h38.example>")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for the KRV610H38 high-side switch evaluation board")
  set(CPACK_PACKAGE_DESCRIPTION
"A desktop tool for the KRV610H38 evaluation board: two four-channel
high-side switch chips (SPI addresses 0x02 and 0x05) behind a USB HID
bridge. It switches channels and LEDs, edits every configuration register,
watches 35 faults, plots live sense data, reads and writes single registers,
and saves or loads both chips' configuration as a text file.

A built-in simulated board (--simulate) lets every page be tried without
hardware. The package also installs a udev rule that lets the user at the
seat open the bridge without being root, krvctl for the shell, and the
Python module krv610h38 with its pytest plugin for lab test suites.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${KRV_DEBIAN_REVISION})
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Help > "User's Guide" hands the page to xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
  if(TARGET _krv610h38)
    # The Python module is built for this Debian's python3; record() hands
    # back NumPy arrays and the plugin is for pytest.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}.999)")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, python3-numpy")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-pytest)
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # A package's programs name no folder of the machine that built them: the
  # source tree's user's guide is for a build run where it was made, and the
  # packaged window finds its own copy under share/.
  if(TARGET krvgui)
    foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(definitions krvgui ${property})
      if(definitions)
        list(FILTER definitions EXCLUDE REGEX "^KRV_SOURCE_DIR=")
        set_target_properties(krvgui PROPERTIES ${property} "${definitions}")
      endif()
    endforeach()
  endif()

  include(CPack)
endif()

add_custom_target(krv_install_files ALL DEPENDS ${KRV_GENERATED_FILES})
