// The cost of the typed Swift API beside the bare C call, in one run:
//
//   swift run -c release kelo-swift-bench [FIXES]
//
// - a fix with 20 stops: `Controller.update` (the events decoded into their
//   cases) against `kelo_update` + `kelo_free_string` on a second controller
//   in the same state, call by call, medians of the wall time;
// - the "route" event of a 100k-point answer: the heap the typed events hold
//   beyond what the engine holds for the route itself.
//
// The answer is a synthetic tour: 20 legs of 5,000 points, 10 m apart,
// northwards from 13.4, 52.5, each ending at a stop.
import CKelo
import Foundation
import HeapCount
import Kelo

let legs = 20, pointsPerLeg = 5000, stepDeg = 10.0 / 111_195.0

func point(_ i: Int) -> LngLat { LngLat(lng: 13.4, lat: 52.5 + Double(i) * stepDeg) }

/// Points as an encoded polyline of precision 6 (latitude first).
func polyline(_ points: [LngLat]) -> String {
    var out = [UInt8](), last = (0, 0)
    out.reserveCapacity(points.count * 4)
    func put(_ delta: Int) {
        var u = delta < 0 ? ~(delta << 1) : delta << 1
        while u >= 0x20 {
            out.append(UInt8((0x20 | (u & 0x1F)) + 63))
            u >>= 5
        }
        out.append(UInt8(u + 63))
    }
    for p in points {
        let v = (Int((p.lat * 1e6).rounded()), Int((p.lng * 1e6).rounded()))
        put(v.0 - last.0)
        put(v.1 - last.1)
        last = v
    }
    return String(decoding: out, as: UTF8.self)
}

func tourAnswer() -> String {
    let legKm = Double(pointsPerLeg - 1) * 0.01, legS = legKm * 1000 / 25
    var locations: [String] = [], legTexts: [String] = []
    for leg in 0...legs {
        let p = point(leg * (pointsPerLeg - 1))
        locations.append("{\"type\":\"break\",\"lat\":\(p.lat),\"lon\":\(p.lng)}")
    }
    for leg in 0..<legs {
        let first = leg * (pointsPerLeg - 1)
        let shape = polyline((0..<pointsPerLeg).map { point(first + $0) })
        let last = pointsPerLeg - 1
        legTexts.append("""
        {"maneuvers":[{"type":1,"instruction":"Drive north on Long Road.","verbal_pre_transition_instruction":\
        "Drive north on Long Road.","verbal_post_transition_instruction":"Continue for 50 kilometers.",\
        "street_names":["Long Road"],"bearing_after":0,"time":\(legS),"length":\(legKm),\
        "begin_shape_index":0,"end_shape_index":\(last)},{"type":4,"instruction":"You have arrived.",\
        "verbal_pre_transition_instruction":"You have arrived at your destination.","time":0,"length":0,\
        "begin_shape_index":\(last),"end_shape_index":\(last)}],\
        "summary":{"length":\(legKm),"time":\(legS)},"shape":"\(shape)"}
        """)
    }
    return """
    {"trip":{"locations":[\(locations.joined(separator: ","))],"legs":[\(legTexts.joined(separator: ","))],\
    "summary":{"length":\(legKm * Double(legs)),"time":\(legS * Double(legs))},"status":0,\
    "status_message":"Found route between points","units":"kilometers","language":"en-US"}}
    """
}

let answer = tourAnswer()
let stops = (1...legs).map { Stop(id: "stop-\($0)", at: point($0 * (pointsPerLeg - 1))) }
let params = StartParams(from: point(0), stops: stops)
let paramsText = String(decoding: try JSONEncoder().encode(params), as: UTF8.self)

func now() -> UInt64 { DispatchTime.now().uptimeNanoseconds }
func median(_ xs: [UInt64]) -> Double { Double(xs.sorted()[xs.count / 2]) }

/// A bare controller of the C interface, guiding on the tour.
func bareController() -> OpaquePointer {
    let h = kelo_new(nil)!
    kelo_free_string(kelo_start(h, paramsText))
    kelo_free_string(kelo_route_answer(h, 1, answer))
    return h
}

func typedController(keepsText: Bool) throws -> Controller {
    let nav = try Controller()
    nav.keepsLastText = keepsText
    try nav.start(params)
    let events = try nav.routeAnswer(id: 1, answer)
    precondition(events.contains { if case .route = $0 { return true } else { return false } }, "no route")
    return nav
}

// ---- a fix with 20 stops
let fixes = CommandLine.arguments.count > 1 ? Int(CommandLine.arguments[1])! : 3000
let bare = bareController()
let typed = try typedController(keepsText: true)
let typedNoText = try typedController(keepsText: false)
var bareNs: [UInt64] = [], typedNs: [UInt64] = [], noTextNs: [UInt64] = []
var progressEvents = 0, stopEtas = 0
for i in 0..<fixes {
    // 10 m a second along the first leg, a few metres beside the road.
    let p = point(i), t = UInt64(1_000_000 + i * 1000), lng = p.lng + (i % 2 == 0 ? 3e-5 : -3e-5)
    let t0 = now()
    kelo_free_string(kelo_update(bare, t, lng, p.lat, 10, 0, 5))
    let t1 = now()
    let events = try typed.update(timeMs: t, lng: lng, lat: p.lat, speed: 10, course: 0, accuracy: 5)
    let t2 = now()
    _ = try typedNoText.update(timeMs: t, lng: lng, lat: p.lat, speed: 10, course: 0, accuracy: 5)
    let t3 = now()
    if i >= 100 {
        bareNs.append(t1 - t0)
        typedNs.append(t2 - t1)
        noTextNs.append(t3 - t2)
    }
    for case .progress(let e) in events {
        progressEvents += 1
        stopEtas = e.progress.stopEtasS.count
    }
}
kelo_free(bare)
precondition(progressEvents > fixes / 2 && stopEtas == legs, "the fixes did not follow the route")
let b = median(bareNs), ty = median(typedNs), nt = median(noTextNs)
print(String(format: "fix with %d stops (%d fixes, medians): bare C call %.1f us, typed %.1f us (%.2fx), " +
             "typed without the kept text %.1f us (%.2fx); goal at most 3x", legs, bareNs.count,
             b / 1000, ty / 1000, ty / b, nt / 1000, nt / b))

// ---- the "route" event of a 100k-point answer
func held(_ body: () throws -> Any) rethrows -> (Int, Any) {
    let before = kelo_heap_in_use()
    let kept = try body()
    return (Int(kelo_heap_in_use()) - Int(before), kept)
}
let (native, h) = held { () -> Any in
    let h = kelo_new(nil)!
    kelo_free_string(kelo_start(h, paramsText))
    kelo_free_string(kelo_route_answer(h, 1, answer))
    return h
}
kelo_free((h as! OpaquePointer))
var figures: [String] = []
for keeps in [false, true] {
    let (heap, kept) = try held { () -> Any in
        let nav = try Controller()
        nav.keepsLastText = keeps
        try nav.start(params)
        return (nav, try nav.routeAnswer(id: 1, answer))
    }
    let (_, events) = kept as! (Controller, [Event])
    guard case .route(let r)? = events.first(where: { $0.type == "route" }) else { fatalError("no route event") }
    let points = r.route.legs.reduce(0) { $0 + $1.shape.count }
    figures.append(String(format: "%@ %.2f MB", keeps ? "with the kept text" : "without the kept text",
                          Double(heap - native) / 1e6))
    precondition(points == legs * pointsPerLeg)
}
print(String(format: "\"route\" event of a %d-point answer (%.1f MB): the engine holds %.2f MB for the route; " +
             "the typed events beyond it: %@; goal at most 5 MB", legs * pointsPerLeg,
             Double(answer.utf8.count) / 1e6, Double(native) / 1e6, figures.joined(separator: ", ")))

// ---- the time of that answer: kelo_route_answer bare and through the typed API
var bareAnswer: [UInt64] = [], typedAnswer: [UInt64] = []
for _ in 0..<5 {
    let h = kelo_new(nil)!
    kelo_free_string(kelo_start(h, paramsText))
    let t0 = now()
    kelo_free_string(kelo_route_answer(h, 1, answer))
    let t1 = now()
    kelo_free(h)
    let nav = try Controller()
    nav.keepsLastText = false
    try nav.start(params)
    let t2 = now()
    _ = try nav.routeAnswer(id: 1, answer)
    typedAnswer.append(now() - t2)
    bareAnswer.append(t1 - t0)
}
print(String(format: "the same answer handed over (medians of 5): bare C call %.1f ms, typed %.1f ms (%.2fx)",
             median(bareAnswer) / 1e6, median(typedAnswer) / 1e6, median(typedAnswer) / median(bareAnswer)))
