import dev.kelo.*
import java.io.File

// A Kotlin host: drives a routing answer to arrival. Values the library may
// leave out are nullable types here, so the compiler makes the caller say what
// happens when they are absent. usage: DriveKt ANSWER.json
fun main(args: Array<String>) {
    val answer = File(args[0]).readText()
    val route: Route = Kelo.routeParse(answer).route ?: error("unreadable answer")
    val leg = route.legs[0]
    val first = leg.getPoint(0)
    val last = leg.getPoint(leg.pointCount - 1)
    var arrivedAt: String? = null
    Controller(Options().arriveM(30.0)).use { nav ->
        val need = nav.start(StartParams().from(first.lng, first.lat)
            .stop(Stop.builder("end", last.lng, last.lat).build()))
            .first(NeedRouteEvent::class.java) ?: error("no route request")
        val reason: RerouteReason? = need.reason  // null for the first route
        check(reason == null)
        for (e in nav.routeAnswer(need.id, answer)) {
            if (e is RouteEvent) check(e.route.legs[0].maneuvers[0].instruction.isNotEmpty())
        }
        val shape: DoubleArray = leg.shape
        var t = 0L
        for (i in 0 until shape.size + 8 step 2) {
            val k = minOf(i, shape.size - 2)
            t += 1000
            for (e in nav.update(t, shape[k], shape[k + 1], 8.0, Double.NaN, 5.0)) {
                when (e) {
                    is ArriveEvent -> arrivedAt = e.stop?.id ?: "a stop without a record"
                    is ProgressEvent -> {
                        val road: String? = e.progress.roadName
                        val limit: Double? = e.progress.speedLimitKph
                        check(road == null || road.isNotEmpty())
                        check(limit == null || limit > 0)
                    }
                    else -> {}
                }
            }
        }
    }
    println("arrived at ${arrivedAt ?: error("no arrival")}")
}
