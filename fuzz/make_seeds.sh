#!/usr/bin/env bash
# Writes the seed inputs of every fuzz target into corpus/<target>/seed-*. Findings are
# added beside them by hand, as corpus/<target>/regression-<what>, and never rewritten here.
set -euo pipefail
mkdir -p "$(dirname "$0")/corpus" && cd "$(dirname "$0")/corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

seed() {  # target name, then the bytes on standard input
    mkdir -p "$1"
    cat >"$1/seed-$2"
}
gz() { printf "$1" | gzip -9 -n; }
# A gzip body whose size trailer says 16 whatever it holds.
lying_gz() { gz "$1" | head -c -4; printf '\x10\x00\x00\x00'; }
zs() { printf "$1" >"$scratch/in" && zstd -q -c --no-check "$scratch/in"; }  # size recorded
zs_stream() { printf "$1" | zstd -q -c; }                                     # size unknown

crlf='HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-A: b\r\n\r\nbody'
lf_only='HTTP/1.1 200 OK\nContent-Length: 4\nX-A: b\nRV_Error: denied\n\nbody'
mixed='HTTP/1.1 200 OK\r\nContent-Length: 4\nX-A: b\r\nRV_Error: denied\n\r\nbody'
printf "$crlf" | seed response_head crlf
printf "$lf_only" | seed response_head lf-only
printf 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: gzip, chunked\r\n\r\n' | seed response_head interim
printf 'HTTP/1.1 204 No Content\r\nContent-Length: 5, 5\r\nContent-Length: 6\r\n\r\n' | seed response_head lengths

printf '\x11 4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\nTrailer: x\r\n\r\nnext' | seed chunked trailer
printf '\x03 3\nabc\n0\n\n' | seed chunked lf-only
printf '\x00 zz\r\nab\r\n' | seed chunked bad-size
printf '\x07 ffffffffffffffff\r\nab' | seed chunked huge-size

printf 'http://example.com:8080/a/./b/../c?q=1#f' | seed url dots
printf ' HTTP://user:pw@[::1]:443/../x ' | seed url ipv6
printf 'ftp://host/file' | seed url ftp
printf 'https://h:0/' | seed url bad-port
{ printf 'http://h/'; head -c 2100 /dev/zero | tr '\0' 'a'; printf '?q=lost'; } | seed url long

printf 'http://us%%40er:p%%41ss@Proxy.example:3128/\\x.example.com, localhost:8080 [::1]\\xwww.Example.COM\\x\x1f\x90' | seed proxy named
printf 'socks5h://[fe80::1]\\x*\\xanywhere\\x\x00\x50' | seed proxy star

gz 'hello, hello, hello' | seed gzip single
{ gz 'first '; gz 'second'; printf '\0\0\0\0'; } | seed gzip members-padding
{ lying_gz 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'; lying_gz 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'; } | seed gzip lying-size
# Every optional header field (extra, name, comment, header CRC) around the text "fields".
printf '\x1f\x8b\x08\x1e\0\0\0\0\0\x03\x02\0xyname\0comment\0\x01\x7f' | cat - <(
    printf '\x4b\xcb\x4c\xcd\x49\x29\x06\0\x88\xe3\xe5\x7e\x06\0\0\0') | seed gzip header-fields

zs 'hello, hello, hello' | seed zstd sized
zs_stream 'streamed without a size' | seed zstd sizeless
{ zs 'one '; printf '\x50\x2a\x4d\x18\x04\0\0\0skip'; zs_stream 'two'; } | seed zstd frames

printf 'Exp:2026-12-04 10:20:30 LT' | seed expiry plain
printf 'Exp:2040-02-30 23:59:59 LT' | seed expiry clamped
printf 'Exp:2026/13/04 10:20:30 LT' | seed expiry bad-month
printf 'Exp: -2026-1-4  -1:20:30 LT' | seed expiry signs

printf ' 10;  10' | seed declared_length list
printf '\t-1' | seed declared_length minus
printf '4294967296' | seed declared_length wide
printf 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-length: +6\r\nX:y\r\n' | seed declared_length block

printf ',\x01a,,b,c,' | seed split keep-empty
printf ';\x00 1;-1;4294967295;x;99999999999' | seed split numbers
printf '\0\0whole text\0after' | seed split zero-delim

printf "$lf_only" | seed header_lines lf-only
printf "$mixed" | seed header_lines mixed
printf 'X-A:b\r\n: v\r\nName: \r\n\rName: v\r\r\n' | seed header_lines odd-lines

# End to end: responses separated by @@next@@, a leading + keeps the connection open.
for target in curl_fetcher rv_fetcher; do
    printf 'HTTP/1.1 200 OK\r\nX: y\r\n\r\n@@next@@HTTP/1.1 200 OK\n \rX: 1\r\n\r\n' | seed $target stale-header
    printf "$lf_only" | seed $target lf-only
    printf "$mixed" | seed $target mixed
    printf "+$crlf@@next@@+$crlf@@next@@HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n" | seed $target keep-alive
    printf 'HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ncut short' | head -c 40 | seed $target cut-short
    printf 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nVR_Expired: Exp:2026-12-04 10:20:30 LT\r\n\r\n4\r\nWiki\r\n0\r\n\r\n' | seed $target chunked
    { printf 'HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n'; lying_gz 'first '; gz 'second'; } | seed $target gzip
    { printf 'HTTP/1.1 200 OK\r\nContent-Encoding: zstd\r\nConnection: close\r\n\r\n'; zs_stream 'zstd body'; } | seed $target zstd
    { printf 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n'; for i in $(seq 60); do printf 'X-Filler-%02d: %s\r\n' $i abcdefghij; done
      printf 'RV_Error: denied\r\n\r\nok'; } | seed $target many-headers
    printf 'HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\nshort' | seed $target over-limit
done
