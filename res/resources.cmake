# Raw resources of the program: id, then file (relative to the source tree,
# or absolute). Ids: 2001 the tool, 2004-2019 the skin images, 128 the
# application icon. The skin is drawn by tools/draw_skin.py.
set(TARVAN_RESOURCE_LIST
  2001 "${TARVAN_ADB_PATH}"
  128  "res/skin/app_icon.png"
  2004 "res/skin/background.png"
  2005 "res/skin/unknown_package.png"
  2006 "res/skin/device_busy.png"
  2007 "res/skin/device_idle.png"
  2008 "res/skin/all_succeeded.png"
  2009 "res/skin/some_failed.png"
  2010 "res/skin/dot0.png"
  2011 "res/skin/dot1.png"
  2012 "res/skin/dot2.png"
  2013 "res/skin/dot3.png"
  2014 "res/skin/dot4.png"
  2015 "res/skin/banner.png"
  2016 "res/skin/hide_button.png"
  2017 "res/skin/hide_button_hover.png"
  2018 "res/skin/close_button.png"
  2019 "res/skin/close_button_hover.png"
)
