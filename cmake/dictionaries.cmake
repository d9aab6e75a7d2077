# Spell-check dictionaries: the distribution's Hunspell files converted into the web
# engine's format (qwebengine_convert_dict), in qtwebengine_dictionaries/ of the resource
# directory, in the build tree as in an installation. The engine picks the system
# locale's language among them, English (US) when it is not there.
set(KVX_SPELL_DICTIONARIES "en_US;ru_RU" CACHE STRING
  "Hunspell dictionaries (names of .dic/.aff pairs) converted for spell-checking")
set(KVX_HUNSPELL_DIR "/usr/share/hunspell" CACHE PATH "Folder with the Hunspell .dic/.aff files")

find_program(KVX_CONVERT_DICT qwebengine_convert_dict
  HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
set(kvx_dict_dir ${CMAKE_BINARY_DIR}/qtwebengine_dictionaries)
set(kvx_dicts)
if(NOT KVX_CONVERT_DICT)
  message(WARNING "qwebengine_convert_dict not found: no spell-check dictionaries")
else()
  foreach(dict ${KVX_SPELL_DICTIONARIES})
    set(dic ${KVX_HUNSPELL_DIR}/${dict}.dic)
    if(NOT EXISTS ${dic} OR NOT EXISTS ${KVX_HUNSPELL_DIR}/${dict}.aff)
      message(WARNING "Hunspell dictionary ${dict} not in ${KVX_HUNSPELL_DIR}: left out")
      continue()
    endif()
    string(REPLACE "_" "-" engine_name ${dict})
    set(bdic ${kvx_dict_dir}/${engine_name}.bdic)
    add_custom_command(OUTPUT ${bdic}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${kvx_dict_dir}
      COMMAND ${KVX_CONVERT_DICT} ${dic} ${bdic}
      DEPENDS ${dic} ${KVX_HUNSPELL_DIR}/${dict}.aff VERBATIM)
    list(APPEND kvx_dicts ${bdic})
  endforeach()
endif()
if(kvx_dicts)
  add_custom_target(kvx_dictionaries ALL DEPENDS ${kvx_dicts})
  # Any build of the program has them; they are converted again only when their sources change.
  add_dependencies(kvx kvx_dictionaries)
  install(FILES ${kvx_dicts} DESTINATION ${KVX_INSTALL_RESOURCEDIR}/qtwebengine_dictionaries)
endif()
