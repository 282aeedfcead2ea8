# The product's identity as the product key holds it (NAME, PRODUCTVERSION, PRODUCTVENDOR, PRODUCTYEARS), which
# the environment editor shows under Help > Version. mvproductkey and the Debian package both write it from here.
set(MORVANE_PRODUCT_NAME "Morvane")
set(MORVANE_PRODUCT_VERSION "${PROJECT_VERSION}")
set(MORVANE_PRODUCT_VENDOR "Halvard Systems International, Inc. & TESSARO LIMITED")
set(MORVANE_PRODUCT_YEARS "2026")
