import Foundation
import HeapCount
import XCTest
@testable import Kelo

/// The repository's root, three folders above this file.
let repositoryRoot = URL(fileURLWithPath: #filePath)
    .deletingLastPathComponent().deletingLastPathComponent()
    .deletingLastPathComponent().deletingLastPathComponent().deletingLastPathComponent()

func fixture(_ name: String) throws -> String {
    try String(contentsOf: repositoryRoot.appendingPathComponent("tests/data/fixtures/\(name)"), encoding: .utf8)
}

/// A routing answer with its route read by the engine.
struct Trip {
    let answer: String
    let route: Route

    init(_ name: String) throws {
        answer = try fixture(name)
        route = try Controller.routeParse(answer)
    }

    var start: LngLat { route.legs[0].shape[0] }

    /// One stop at the end of every leg, the last one "end".
    var stops: [Stop] {
        route.legs.enumerated().map { i, leg in
            Stop(id: i == route.legs.count - 1 ? "end" : "stop-\(i + 1)", at: leg.shape.last!)
        }
    }

    /// Fixes one second apart at 10 m/s along every leg, then standing at
    /// the end of each leg long enough to arrive.
    var fixes: [(lng: Double, lat: Double, speed: Double)] {
        var out: [(Double, Double, Double)] = []
        for leg in route.legs {
            var carried = 0.0
            for (a, b) in zip(leg.shape, leg.shape.dropFirst()) {
                let d = metres(a, b)
                var at = carried
                while at < d {
                    let f = at / d
                    out.append((a.lng + (b.lng - a.lng) * f, a.lat + (b.lat - a.lat) * f, 10))
                    at += 10
                }
                carried = at - d
            }
            let end = leg.shape.last!
            out += Array(repeating: (end.lng, end.lat, 0), count: 8)
        }
        return out
    }
}

func metres(_ a: LngLat, _ b: LngLat) -> Double {
    let r = 6_371_000.0, rad = Double.pi / 180
    let x = (b.lng - a.lng) * rad * cos((a.lat + b.lat) / 2 * rad)
    let y = (b.lat - a.lat) * rad
    return (x * x + y * y).squareRoot() * r
}

/// The "need_route" ids among the events.
func routeRequests(_ events: [Event]) -> [UInt64] {
    events.compactMap { if case .needRoute(let n) = $0 { return n.id } else { return nil } }
}

/// Starts guidance on the trip, answers its route request and drives every
/// fix; returns all events in order.
@discardableResult
func drive(_ trip: Trip, on nav: Controller, fixes: Int = .max) throws -> [Event] {
    var all = try nav.start(StartParams(from: trip.start, stops: trip.stops))
    let id = try XCTUnwrap(routeRequests(all).first)
    all += try nav.routeAnswer(id: id, trip.answer)
    var time: UInt64 = 1_000_000
    for f in trip.fixes.prefix(fixes) {
        time += 1000
        all += try nav.update(timeMs: time, lng: f.lng, lat: f.lat, speed: f.speed, course: .nan, accuracy: 5)
        all += try nav.tick(timeMs: Int64(time) + 500)
    }
    return all
}

/// Heap bytes in use.
func heapInUse() -> Int { Int(kelo_heap_in_use()) }
