#!/usr/bin/env bash
# Certificates for the TLS demo (`make run TLS=1`), made with the openssl
# command at first use and kept in DIR (under the build folder, never in git):
#   ca.crt                      the demo CA both sides trust
#   outstation.crt/.key         the simulator's certificate (outstation.demo, 127.0.0.1)
#   master.crt/.key             Orvo's own certificate
#   scripts/make-demo-certs.sh DIR
set -euo pipefail
DIR=${1:?usage: make-demo-certs.sh DIR}
mkdir -p "$DIR"
cd "$DIR"
# Made once; remade when the CA is missing or about to expire.
if [[ -f ca.crt && -f master.key && -f outstation.key ]] &&
    openssl x509 -in outstation.crt -noout -checkend 86400 >/dev/null 2>&1; then
    exit 0
fi
umask 077
rm -f ./*.crt ./*.key ./*.csr ./*.srl
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 -days 3650 \
    -subj "/O=Orvo demo/CN=Orvo demo CA" -keyout ca.key -out ca.crt \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
issue() {  # NAME COMMON-NAME SUBJECT-ALT-NAMES
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 \
        -subj "/O=Orvo demo/CN=$2" -keyout "$1.key" -out "$1.csr" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" \
        "keyUsage=critical,digitalSignature,keyAgreement" \
        "extendedKeyUsage=serverAuth,clientAuth" "subjectAltName=$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -sha256 -days 825 \
        -extfile "$1.ext" -out "$1.crt" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}
issue outstation outstation.demo "DNS:outstation.demo,IP:127.0.0.1"
issue master orvo-master "DNS:orvo-master"
chmod 644 ca.crt outstation.crt master.crt
echo "make-demo-certs: demo certificates in $DIR"
