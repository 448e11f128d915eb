# Precompiled headers. Qt's, QCustomPlot's and GoogleTest's headers take most of
# the compile time of every file that includes them; with these, each target
# parses them once. Only clang gains: it reads a precompiled header lazily, where
# gcc loads all of it into every file and ends up slower than without. Targets
# of one or two files gain nothing and go without.
#
#   veltra_precompile(target [WIDGETS] [CORE] [QT_TEST] [GTEST])
function(veltra_precompile target)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    cmake_parse_arguments(ARG "WIDGETS;CORE;QT_TEST;GTEST" "" "" ${ARGN})
    set(headers <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <memory> <optional> <string>
                <string_view> <vector>)
    if(ARG_WIDGETS)
        list(APPEND headers <QtWidgets> <qcustomplot.h>)
    elseif(ARG_CORE)
        list(APPEND headers <QtCore>)
    endif()
    if(ARG_QT_TEST)
        list(APPEND headers <QtTest>)
    endif()
    if(ARG_GTEST)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
