#!/usr/bin/env bash
# Uses kelo.jar as a host app would, from a fresh folder: a Java program with
# only the jar and Gson on its class path (no java.library.path, no
# LD_LIBRARY_PATH: the jar loads the native libraries it carries), and a
# Kotlin caller compiled with kotlinc, which must see the library's nullable
# values as nullable types (a file reading an absent field without a null
# check must not compile).
#
# usage: package_test.sh BUILD_DIR FIXTURE.json
set -euo pipefail
build=$(cd "$1" && pwd)
fixture=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gson=/usr/share/java/gson.jar
# AutoCloseable.use, as Android apps have it.
kotlin_jdk7=/usr/share/java/kotlin-stdlib-jdk7.jar

cp "$build/bindings/java/kelo.jar" "$tmp/"
cp "$here"/package-test/* "$tmp/"
cd "$tmp"
cp=kelo.jar:$gson
unset LD_LIBRARY_PATH

javac --release 11 -Werror -Xlint:all -cp "$cp" -d classes Drive.java
java -Xcheck:jni -cp "$cp:classes" Drive "$fixture" 2>&1 | tee java.out
grep -q '^arrived with kelo ' java.out
! grep -q 'WARNING in native method' java.out

kotlinc -nowarn -include-runtime -cp "$cp:$kotlin_jdk7" -d drive-kt.jar Drive.kt 2>&1 |
  grep -v 'Options -Xverify:none and -noverify were deprecated' || true
[ -f drive-kt.jar ]
java -cp "$cp:$kotlin_jdk7:drive-kt.jar" DriveKt "$fixture" | tee kotlin.out
grep -q '^arrived at end$' kotlin.out

if kotlinc -cp "$cp" -d absent.jar Absent.kt >absent.out 2>&1; then
  echo "Absent.kt compiled: ArriveEvent.getStop() is not seen as nullable" >&2
  exit 1
fi
grep -q 'nullable receiver of type .*Stop?' absent.out || { cat absent.out >&2; exit 1; }
echo "package test: the Java program and the Kotlin caller drove to arrival; Absent.kt was refused"
