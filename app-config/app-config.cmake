# The built-in application configuration. Included by src/webview/CMakeLists.txt.
# Package identity is fixed; the update settings belong to whoever publishes the updates and
# are build options (empty: the update check finds nothing to do).
set(QUELLMARK_PRODUCT_NAME "Quellmark")
set(QUELLMARK_VERSION "${PROJECT_VERSION}")
set(QUELLMARK_IDENTIFIER "app.quellmark")
set(QUELLMARK_PACKAGE_NAME "quellmark")
set(QUELLMARK_DESCRIPTION "Focus sessions on one project at a time, with a day plan and a partner.")
set(QUELLMARK_AUTHOR "The Quellmark developers")

set(QUELLMARK_UPDATE_ENDPOINT "" CACHE STRING
    "Address of the update manifest; its path is /dl/latest.json (empty: no update check)")
set(QUELLMARK_UPDATE_PUBKEY "" CACHE STRING
    "Base64 text of the two-line signature public-key file that every update must verify against")

# The hosted back-end the accountability features talk to (empty: only the environment's
# variables of the same names give it; src/account/CMakeLists.txt builds them in).
set(QUELLMARK_SUPABASE_URL "" CACHE STRING
    "The back-end's project address, used when the environment sets none")
set(QUELLMARK_SUPABASE_ANON_KEY "" CACHE STRING
    "The back-end's public (anon) key, used when the environment sets none")

# The one capability of the application's windows, compiled in as text.
set(QUELLMARK_CAPABILITY_FILE ${CMAKE_CURRENT_LIST_DIR}/capabilities/app-windows.json)
file(READ ${QUELLMARK_CAPABILITY_FILE} QUELLMARK_CAPABILITY_JSON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLMARK_CAPABILITY_FILE})
