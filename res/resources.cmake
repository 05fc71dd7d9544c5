# Raw resources of the program: id, then file (relative to the source tree,
# or absolute). Ids: 2001 the tool, 2004-2019 the skin images.
set(TARVAN_RESOURCE_LIST
  2001 "${TARVAN_ADB_PATH}"
)
