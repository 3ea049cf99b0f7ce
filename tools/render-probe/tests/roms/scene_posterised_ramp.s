| The posterised ramp scene of picture_scene.inc.
        .set    SCENE, 2
        .include "picture_scene.inc"
