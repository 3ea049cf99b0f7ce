| The dither ramp scene of picture_scene.inc.
        .set    SCENE, 1
        .include "picture_scene.inc"
