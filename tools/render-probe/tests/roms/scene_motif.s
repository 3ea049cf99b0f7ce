| The motif scene of analysis_scene.inc.
        .set    SCENE, 4
        .include "analysis_scene.inc"
