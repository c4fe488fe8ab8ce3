# Debian source versions of the Windows dependencies. Sourced by the recipes; part of the cache key.
QT_DEB=5.15.8+dfsg-11+deb12u3
OPENSSL_DEB=3.0.20-1~deb12u2
CURL_DEB=7.88.1-10+deb12u15
LIBXML2_DEB=2.9.14+dfsg-1.3~deb12u6
HTTPLIB_DEB=0.11.4+ds-1+deb12u1
