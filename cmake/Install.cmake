# What `cmake --install` puts in place (`make install PREFIX=...`), and `make uninstall`: the
# program, its desktop entry, its AppStream metainfo, its icon (an SVG and PNGs of the usual
# sizes, all made from the SVG), its manual and its manual page. The desktop entry, the metainfo and the icon
# share one application id.
include(GNUInstallDirs)
set(TESSMAR_APP_ID io.github.tessmar.TessmarMap)
set(TESSMAR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TESSMAR_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tessmar-map)
set(icons ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)

# The folders an install is about to make are written down first, so that uninstalling takes
# away those it made (once empty) and leaves those that were there before.
set(folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATAROOTDIR}/applications
    ${CMAKE_INSTALL_DATAROOTDIR}/metainfo ${icons}/scalable/apps ${TESSMAR_DOCDIR}
    ${CMAKE_INSTALL_MANDIR}/man1)
foreach(size IN LISTS TESSMAR_ICON_SIZES)
    list(APPEND folders ${icons}/${size}x${size}/apps)
endforeach()
set(TESSMAR_FOLDERS_MADE ${CMAKE_BINARY_DIR}/install_folders_made.txt)
install(CODE "
    set(folders \"${folders}\")
    set(record \"${TESSMAR_FOLDERS_MADE}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/RecordNewFolders.cmake\")
")

# The program links Qt from the system and the rest statically: it needs no run path of its own
# (qt_standard_project_setup() would give it one to libraries installed beside it).
set_target_properties(tessmar-map PROPERTIES INSTALL_RPATH "")
install(TARGETS tessmar-map RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/${TESSMAR_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${TESSMAR_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/${TESSMAR_APP_ID}.svg
    DESTINATION ${icons}/scalable/apps)
foreach(size IN LISTS TESSMAR_ICON_SIZES)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/${size}x${size}/${TESSMAR_APP_ID}.png
        DESTINATION ${icons}/${size}x${size}/apps)
endforeach()
# The same manual that Help shows.
install(FILES ${PROJECT_SOURCE_DIR}/help/manual.html DESTINATION ${TESSMAR_DOCDIR})
# The manual page, made from --help when the program is built.
install(FILES ${TESSMAR_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -DFOLDERS=${TESSMAR_FOLDERS_MADE} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
    COMMENT "Removing what the last install put in place"
    VERBATIM)
