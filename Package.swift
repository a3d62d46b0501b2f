// swift-tools-version:5.9
// The Swift package of the kelo navigation engine: `Kelo`, typed commands and
// events over the C library. The library itself (libkelo) is built with CMake
// and found through pkg-config (kelo.pc, installed by `cmake --install`); on
// Apple platforms an app links the XCFramework built from the same sources
// (docs/swift.md).
import PackageDescription

let package = Package(
    name: "Kelo",
    platforms: [.macOS(.v12), .iOS(.v15)],
    products: [
        .library(name: "Kelo", targets: ["Kelo"]),
    ],
    targets: [
        .systemLibrary(
            name: "CKelo",
            path: "bindings/swift/CKelo",
            pkgConfig: "kelo"
        ),
        // Numbers read in the C locale, for the event reader.
        .target(name: "KeloNumbers", path: "bindings/swift/KeloNumbers"),
        .target(
            name: "Kelo",
            dependencies: ["CKelo", "KeloNumbers"],
            path: "bindings/swift/Kelo"
        ),
        // Heap bytes in use, for the memory figures of the tests and the benchmark.
        .target(name: "HeapCount", path: "bindings/swift/HeapCount"),
        .executableTarget(
            name: "kelo-swift-bench",
            dependencies: ["Kelo", "CKelo", "HeapCount"],
            path: "bindings/swift/Bench"
        ),
        .testTarget(
            name: "KeloTests",
            dependencies: ["Kelo", "CKelo", "HeapCount"],
            path: "bindings/swift/Tests/KeloTests"
        ),
    ]
)
