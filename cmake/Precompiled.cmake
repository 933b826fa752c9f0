# Precompiled headers. Nearly every source parses the same Qt, QCoro and standard headers, which cost
# more than most of our own code; each group below parses them once. The logic and the screens, and
# their tests, each share one group (tests build with lighter debug information, and GCC uses a
# precompiled header only with the flags it was made with). GCC only: clang, which builds the fuzz
# targets, refuses a precompiled header whose command-line defines differ from the user's.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  option(TARNWICK_PCH "Precompile the Qt, QCoro and standard headers" ON)
else()
  set(TARNWICK_PCH OFF)
endif()

# Test sources build at -Og: less than two thirds of the compile work of -O2 and a tenth less than -O1,
# even less than -O0 (the code under test keeps the product's flags). The sanitizer build keeps -O1, at
# which its instrumented tests run fast enough for their time-outs. Test programs carry no debug
# information unless asked for (see TARNWICK_TEST_DEBUG_INFO): each links most of the client, and its
# line tables and address index were four fifths of its size, a gigabyte over the suite. The sanitizer
# build keeps it for its reports.
option(TARNWICK_TEST_DEBUG_INFO "Keep debug information in test programs (for a debugger)" OFF)
set(tarnwick_test_optimisation -Og)
if(TARNWICK_SANITIZE)
  set(tarnwick_test_optimisation -O1)
endif()
if(TARNWICK_TEST_DEBUG_INFO OR TARNWICK_SANITIZE)
  set(TARNWICK_TEST_FLAGS $<$<CONFIG:RelWithDebInfo>:${tarnwick_test_optimisation}>
                          $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  set(TARNWICK_TEST_LINK_FLAGS "")
else()
  set(TARNWICK_TEST_FLAGS $<$<CONFIG:RelWithDebInfo>:${tarnwick_test_optimisation}> -g0)
  set(TARNWICK_TEST_LINK_FLAGS -Wl,--strip-debug)
endif()

set(tarnwick_pch_logic_headers
  <QObject> <QString> <QStringList> <QList> <QHash> <QMap> <QSet> <QByteArray> <QVariant>
  <QJsonObject> <QJsonArray> <QJsonDocument> <QJsonValue> <QDateTime> <QTimer> <QPointer> <QUrl>
  <QFile> <QDir> <QFileInfo> <QRegularExpression>
  <algorithm> <chrono> <functional> <memory> <optional> <vector>
  <QCoro/QCoroTask>)
set(tarnwick_pch_ui_headers
  ${tarnwick_pch_logic_headers}
  <QApplication> <QWidget> <QLabel> <QPushButton> <QToolButton> <QLineEdit> <QBoxLayout>
  <QStackedWidget> <QPainter> <QMouseEvent> <QEvent> <QColor>)

if(TARNWICK_PCH)
  foreach(group logic ui logic_test ui_test)
    add_library(tarnwick_pch_${group} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
    target_link_libraries(tarnwick_pch_${group} PRIVATE Qt6::Core QCoro6::Core)
    set_target_properties(tarnwick_pch_${group} PROPERTIES AUTOMOC OFF)
  endforeach()
  foreach(group ui ui_test)
    target_link_libraries(tarnwick_pch_${group} PRIVATE Qt6::Widgets)
  endforeach()
  foreach(group logic_test ui_test)
    target_compile_options(tarnwick_pch_${group} PRIVATE ${TARNWICK_TEST_FLAGS})
  endforeach()
  target_precompile_headers(tarnwick_pch_logic PRIVATE ${tarnwick_pch_logic_headers})
  target_precompile_headers(tarnwick_pch_logic_test PRIVATE ${tarnwick_pch_logic_headers})
  target_precompile_headers(tarnwick_pch_ui PRIVATE ${tarnwick_pch_ui_headers})
  target_precompile_headers(tarnwick_pch_ui_test PRIVATE ${tarnwick_pch_ui_headers})
endif()

# tarnwick_use_pch(<target> <logic|ui|logic_test|ui_test>)
function(tarnwick_use_pch target group)
  if(TARNWICK_PCH)
    target_precompile_headers(${target} REUSE_FROM tarnwick_pch_${group})
  endif()
endfunction()
